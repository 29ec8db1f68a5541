# The JSON library of the language server (yqtbc --lsp): Debian's
# nlohmann-json3-dev, header-only. The compiler is shown its own header
# folder alone, copied into the build, so that a cross compiler never sees
# the host's /usr/include.
find_path(YQTB_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT YQTB_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp is missing: install nlohmann-json3-dev (scripts/install-deps build)")
endif()
set(yqtb_json_copy ${CMAKE_BINARY_DIR}/json-include)
file(COPY ${YQTB_JSON_INCLUDE}/nlohmann DESTINATION ${yqtb_json_copy})
add_library(yqtb_json INTERFACE)
target_include_directories(yqtb_json SYSTEM INTERFACE ${yqtb_json_copy})
