# FindLog4cpp.cmake -- locates log4cpp's headers and library.
# LOG4CPP_ROOT (cache or environment) points at an unpacked sysroot, as the
# cross build uses; otherwise the default search paths apply.
find_path(LOG4CPP_INCLUDE_DIR log4cpp/Category.hh
  HINTS ${LOG4CPP_ROOT} ENV LOG4CPP_ROOT PATH_SUFFIXES usr/include include)
find_library(LOG4CPP_LIBRARY NAMES log4cpp
  HINTS ${LOG4CPP_ROOT} ENV LOG4CPP_ROOT
  PATH_SUFFIXES usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} usr/lib lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Log4cpp REQUIRED_VARS LOG4CPP_LIBRARY LOG4CPP_INCLUDE_DIR)

if(Log4cpp_FOUND AND NOT TARGET Log4cpp::Log4cpp)
  add_library(Log4cpp::Log4cpp UNKNOWN IMPORTED)
  set_target_properties(Log4cpp::Log4cpp PROPERTIES
    IMPORTED_LOCATION ${LOG4CPP_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LOG4CPP_INCLUDE_DIR})
endif()
mark_as_advanced(LOG4CPP_INCLUDE_DIR LOG4CPP_LIBRARY)
