// command_table_test.cpp -- keycmd's command table, and the lists written
// outside the program that must name the same commands: keycmd(1)'s
// synopsis and commands, the requests that keyd-sim's help and keyd-sim(1)
// say it answers, and the commands of the JSON documents' schemas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "tests/test_support.h"
#include "tools/keyd-sim/options.h"

namespace {

// A word's forms: the word, and its one-letter form when it has one.
std::vector<std::string> formsOf(const CommandRow& row) {
    std::vector<std::string> forms = {row.word};
    if (row.alias != nullptr) forms.emplace_back(row.alias);
    return forms;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a man page's section NAME, up to the next section.
std::vector<std::string> manSection(const std::string& page, const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : linesOf(readFile(page))) {
        if (line.compare(0, 4, ".SH ") == 0) {
            inside = line == ".SH " + name;
            continue;
        }
        if (inside) section.push_back(line);
    }
    return section;
}

std::string source(const char* path) { return std::string(KEYCMD_SOURCE_DIR) + "/" + path; }

// Every word and every one-letter form finds its own row; anything else,
// however close, none.
TEST(CommandTableTest, EachFormFindsItsRowAndNothingElseDoes) {
    for (const CommandRow& row : kCommands) {
        for (const std::string& form : formsOf(row)) {
            EXPECT_EQ(commandRow(form.c_str()), &row) << form;
            for (const std::string& near : {form + " ", " " + form, form + form.substr(0, 1), form.substr(1)}) {
                EXPECT_EQ(commandRow(near.c_str()), nullptr) << "[" << near << "]";
            }
            std::string upper = form;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            EXPECT_EQ(commandRow(upper.c_str()), nullptr) << upper;
        }
    }
    for (const char* other : {"", "Open", "ope", "opens", "-h", "--help", "tx\n"}) {
        EXPECT_EQ(commandRow(other), nullptr) << "[" << other << "]";
    }
}

// keycmd(1): its synopsis names every form once, each after the argument
// its row takes; its list of commands has one entry a row, in the form
// ".BR open \" [\fILOCKTAG\fR], \" o" (or ".B tx" for a bare word).
TEST(CommandTableTest, TheManPageNamesEveryCommand) {
    const std::string page = source("app/keycmd.1.in");
    // The synopsis: ".RB [ w | w ..." lines, each followed by ".RI [ ARG ]]"
    // when its words take one.
    const std::vector<std::string> synopsis = manSection(page, "SYNOPSIS");
    std::multiset<std::string> named;
    std::set<std::string> withArgument;
    for (size_t i = 0; i < synopsis.size(); ++i) {
        if (synopsis[i].compare(0, 6, ".RB [ ") != 0) continue;
        std::string words = synopsis[i].substr(6);
        if (words.size() >= 2 && words.compare(words.size() - 2, 2, " ]") == 0) words.erase(words.size() - 2);
        const bool argument = i + 1 < synopsis.size() && synopsis[i + 1].compare(0, 6, ".RI [ ") == 0;
        std::istringstream in(words);
        for (std::string w; in >> w;) {
            if (w == "|") continue;
            named.insert(w);
            if (argument) withArgument.insert(w + " " + synopsis[i + 1].substr(6, synopsis[i + 1].find(' ', 6) - 6));
        }
    }
    std::multiset<std::string> forms;
    std::set<std::string> argumentForms;
    std::set<std::string> entries;
    for (const CommandRow& row : kCommands) {
        for (const std::string& form : formsOf(row)) {
            forms.insert(form);
            if (row.argument != nullptr) argumentForms.insert(form + " " + row.argument);
        }
        std::string entry = std::string(row.alias != nullptr || row.argument != nullptr ? ".BR " : ".B ") + row.word;
        if (row.argument != nullptr) {
            entry += std::string(" \" [\\fI") + row.argument + "\\fR]" + (row.alias != nullptr ? ", \" " : "\"");
        } else if (row.alias != nullptr) {
            entry += " \", \"";
        }
        if (row.alias != nullptr) entry += row.alias;
        entries.insert(entry);
    }
    EXPECT_EQ(named, forms);
    EXPECT_EQ(withArgument, argumentForms);
    // The list of commands: the line after each ".TP", but the usage's.
    const std::vector<std::string> commands = manSection(page, "COMMANDS");
    std::set<std::string> listed;
    for (size_t i = 0; i + 1 < commands.size(); ++i) {
        if (commands[i] == ".TP" && commands[i + 1] != "(none)") listed.insert(commands[i + 1]);
    }
    EXPECT_EQ(listed, entries);
}

// The words in "answers keycmd's requests (q, open, ...)" of a text, or
// one word "(not said)" when the text has no such list.
std::set<std::string> requestsSaidIn(std::string text) {
    const std::string lead = "answers keycmd's requests (";
    const size_t at = text.find(lead);
    const size_t end = at == std::string::npos ? at : text.find(')', at);
    if (end == std::string::npos) return {"(not said)"};
    text = text.substr(at + lead.size(), end - at - lead.size());
    std::replace(text.begin(), text.end(), ',', ' ');
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.insert(w);
    return words;
}

// keyd-sim's --help and its man page name the requests it answers: the
// words of the rows that send one.
TEST(CommandTableTest, KeydSimSaysItAnswersEveryRequest) {
    std::set<std::string> requests;
    for (const CommandRow& row : kCommands) {
        if (row.announce != nullptr) requests.insert(row.word);
    }
    Options opt;
    char name[] = "keyd-sim";
    char help[] = "--help";
    char* argv[] = {name, help, nullptr};
    int status = -1;
    const std::string text = captureStdout([&] { status = parseOptions(2, argv, opt); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(requestsSaidIn(text), requests) << text;
    EXPECT_EQ(requestsSaidIn(readFile(source("tools/keyd-sim/keyd-sim.1.in"))), requests);
}

// The strings of the first "enum" or "const" after marker in a JSON
// schema's text.
std::set<std::string> namedAfter(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return {"(no " + marker + ")"};
    const size_t isEnum = text.find("\"enum\"", at);
    const size_t key = std::min(isEnum, text.find("\"const\"", at));
    if (key == std::string::npos) return {"(no enum or const after " + marker + ")"};
    const size_t from = text.find(':', key) + 1;
    const size_t end = key == isEnum ? text.find(']', from) : text.find('\n', from);
    std::set<std::string> names;
    for (size_t q = text.find('"', from); q < end;) {
        const size_t close = text.find('"', q + 1);
        names.insert(text.substr(q + 1, close - q - 1));
        q = text.find('"', close + 1);
    }
    return names;
}

// The JSON documents' schemas: a request names one of the words that send
// a request, a listing the word that lists, and a lock tag is required of
// exactly the words that take one.
TEST(CommandTableTest, TheSchemasNameTheCommandsOfTheirDocuments) {
    std::set<std::string> requests, others, withLock;
    for (const CommandRow& row : kCommands) {
        (row.announce != nullptr ? requests : others).insert(row.word);
        if (row.argument != nullptr) withLock.insert(row.word);
    }
    const std::string request = readFile(source("app/schema/request.schema.json"));
    EXPECT_EQ(namedAfter(request, "\"command\": {"), requests);
    EXPECT_EQ(namedAfter(request, "\"if\": {"), withLock);
    EXPECT_EQ(namedAfter(readFile(source("app/schema/listing.schema.json")), "\"command\": {"), others);
}

}  // namespace
