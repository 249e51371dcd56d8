// Containers recognised by their first bytes, and the command that decodes them.
#include "io/container_magic.h"

namespace trelvane::cli {

namespace {

// True only when `head` holds the whole mark at `offset`. A shorter head never matches, so a
// 100-byte head cannot match anything at offset 188.
bool At(std::string_view head, size_t offset, std::string_view mark) {
    return head.size() >= offset + mark.size() && head.substr(offset, mark.size()) == mark;
}

// The command that reads a video file of another format: by its name, into a
// container named by OUTPUT's extension.
std::string FileCommand(const std::string& path) {
    // An empty path or "-" stands for standard input, which has no name to put in the command.
    const bool named = !path.empty() && path != "-";
    return std::string(named ? "trelvane reads it itself when OUTPUT names a container" : "trelvane reads such a file by name") +
           ": trelvane " + (named ? ShellWord(path) : "FILE") + " restored.mkv";
}

}  // namespace

std::string ShellWord(const std::string& name) {
    std::string shown;
    // An empty name, or one starting with '-', is always quoted. For example "-x.mkv" becomes
    // '-x.mkv', so the word cannot be mistaken for an option.
    bool plain = !name.empty() && name[0] != '-';
    for (const char c : name) {
        const bool printable = c >= 0x20 && c < 0x7f;
        // Control and non-ASCII bytes show as '?'. They also fail the safe test below, so such a
        // name is always quoted.
        shown += printable ? c : '?';
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("_./-+,:@%=").find(c) != std::string_view::npos;
        plain = plain && safe;
    }
    if (plain) return shown;
    std::string quoted = "'";
    // Each single quote becomes '\'' (close the quotes, an escaped quote, reopen them), so "it's"
    // becomes 'it'\''s'.
    for (const char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

const char* RecogniseContainer(std::string_view head) {
    if (At(head, 0, "\x1a\x45\xdf\xa3")) return "a Matroska file";
    if (At(head, 0, "RIFF") && At(head, 8, "AVI ")) return "an AVI file";
    // These formats open with a 4-byte size and then a box type, so the type is looked for at
    // offset 4.
    for (const std::string_view box : {"ftyp", "moov", "mdat", "wide", "free", "skip"}) {
        if (At(head, 4, box)) return "an MP4 or QuickTime file";
    }
    if (At(head, 0, std::string_view("\x00\x00\x01\xba", 4))) return "an MPEG program stream";
    // Transport stream packets are 188 bytes long, so a second sync byte at 188 is required. This
    // is why kContainerMagicBytes is 189.
    if (At(head, 0, "\x47") && At(head, 188, "\x47")) return "an MPEG transport stream";
    // A DV DIF sequence opens with its header section: 1F 07 00.
    if (At(head, 0, std::string_view("\x1f\x07\x00", 3))) return "a DV stream";
    if (At(head, 0, "OggS")) return "an Ogg file";
    return nullptr;
}

std::string DecodeFirstMessage(const char* container, const std::string& path) {
    const bool named = !path.empty() && path != "-";
    return std::string(named ? "this is " : "standard input is ") + container + ", not a y4m stream: " + FileCommand(path);
}

std::string NotY4mMessage(const std::string& path) {
    return "not a y4m stream: it does not start with 'YUV4MPEG2 '; if it is video in another format, " +
           FileCommand(path) + " (raw .yuv samples need a container first: ffmpeg -f rawvideo -pix_fmt ... -s WxH -i " +
           (path.empty() || path == "-" ? std::string("FILE") : ShellWord(path)) + " -c:v ffv1 FILE.mkv)";
}

}  // namespace trelvane::cli
