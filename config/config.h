// config.h -- the key=value settings file and degrees-to-Angle conversion.
#ifndef CONFIG_CONFIG_H
#define CONFIG_CONFIG_H

#include <cstdint>
#include <map>
#include <string>

#include "config/angle.h"

class cConfig {
public:
    cConfig() = default;

    // Replaces the content with the file's settings. false (content kept,
    // message on stdout unless report is false) when the file cannot be
    // opened.
    bool load(const char* path, bool report = true);
    // Why the latest load gave the defaults although the file is there: ""
    // when it was read whole or is missing (ENOENT), else one line naming
    // the file ("Cannot open the settings file PATH: REASON", or "read" for
    // a failed fstat or read). For the caller to log once logging is up.
    const std::string& loadProblem() const { return problem; }

    // The stored value, or def itself. Valid until the next successful load.
    const char* getString(const char* key, const char* def) const;
    // strtol base 10, clamped to the 32-bit range; def when the key is absent.
    int getInt(const char* key, int def) const;
    // strtod rounded to float; def when the key is absent.
    float getFloat(const char* key, float def) const;
    // The key's configured position; -1 for both when neither is set.
    void getLocation(Angle& latitude, Angle& longitude) const;

    static Angle degreesToAngle(float x);

private:
    const std::string* find(const char* key) const;

    std::map<std::string, std::string> settings;
    std::string problem;
};

#endif
