# Writes the desktop entry with Exec set to the program's absolute path. Used at install time and by the
# validation test:  cmake -DZOPPEL_PROGRAM=/path/zoppel -DENTRY_IN=... -DENTRY_OUT=... -P configure-entry.cmake
# In a quoted Exec argument, " ` $ and \ take a backslash; the file format then doubles every backslash,
# and a % is written %%.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${ZOPPEL_PROGRAM}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(ZOPPEL_EXEC "\"${quoted}\"")
configure_file("${ENTRY_IN}" "${ENTRY_OUT}" @ONLY)
