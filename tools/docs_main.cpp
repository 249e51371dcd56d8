// trelvane_docs: writes the man page or the bash completion script, made from
// the tool's option table, into a file (run by the build).
#include <cstdio>
#include <cstring>
#include <string>

#include "cli_help.h"

int main(int argc, char** argv) {
    const bool man = argc == 3 && std::strcmp(argv[1], "man") == 0;
    const bool completion = argc == 3 && std::strcmp(argv[1], "bash-completion") == 0;
    if (!man && !completion) {
        std::fprintf(stderr, "usage: trelvane_docs man|bash-completion FILE\n");
        return 2;
    }
    const std::string text = man ? trelvane::cli::ManPage() : trelvane::cli::BashCompletion();
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
