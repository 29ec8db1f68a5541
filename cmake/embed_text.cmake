# Writes OUTPUT, a C++ source that holds the bytes of the file INPUT as the
# NUL-terminated array NAME in namespace n_app::n_batch (what the program
# shows of a document it carries: the guides' entries for --explain).
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
get_filename_component(source ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp "// Generated from ${source}; do not edit.\nnamespace n_app::n_batch {\nextern const char ${NAME}[] = {${bytes}0};\n}  // namespace n_app::n_batch\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
