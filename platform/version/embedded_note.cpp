// The file-version note of an executable: linked straight into the program
// (not through a library, which the linker could leave out), and marked used
// so that no optimisation drops it.
#ifndef OSTREL_FILE_VERSION
#error "OSTREL_FILE_VERSION must be set by ostrel_embed_version_note()"
#endif

extern "C" {
__attribute__((used)) const char ostrel_file_version_note[] = "OSTREL-FILEVERSION:" OSTREL_FILE_VERSION;
}
