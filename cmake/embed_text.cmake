# Turns a code page 949 text file (LF line ends) into a C++ byte array with CR LF line ends.
# Run as: cmake -DINPUT=file.cp949 -DOUTPUT=file.inc -DNAME=kSymbol -P embed_text.cmake
# Not for anything but the catalogue texts: it assumes no byte of a line is 0x0A,
# which holds for code page 949 (trail bytes are 0x41 and above).
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPLACE "0x0a," "0x0d,0x0a,\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\nstatic constexpr unsigned char ${NAME}[] = {\n${bytes}\n};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
