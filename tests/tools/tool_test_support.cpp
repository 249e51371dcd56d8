// Helpers for the tool's tests: temporary files, runs of the tool, y4m streams.
#include "tool_test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cli_app.h"

namespace trelvane::cli::testing {

// Builds a fresh directory under the system temporary directory. mkdtemp rewrites the six X
// characters in place, which is why the pattern is a mutable string passed through data(). It
// throws if the directory cannot be made.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

// Reads the bytes as they are. A file that cannot be opened gives an empty string, which the tests
// use as "absent".
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Truncating means the file holds exactly `bytes` afterwards, whatever it held before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs the tool in this process through RunTool. An empty path stands for /dev/null. Standard
// error goes to a temporary file that is read back once the run ends. startThread lets a test
// decide how worker threads are created.
ToolRun RunToolOn(const std::vector<std::string>& args, const std::string& inPath, const std::string& outPath,
                  const ThreadStarter& startThread) {
    const int in = ::open(inPath.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath.empty() ? "/dev/null" : outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::FILE* err = std::tmpfile();
    ToolRun run;
    ToolStreams streams;
    streams.in = in;
    streams.out = out;
    streams.err = err;
    streams.startThread = startThread;
    run.status = RunTool(args, streams);
    // The tool's writes leave the position at the end, so it must go back before reading.
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) run.err += static_cast<char>(c);
    std::fclose(err);
    ::close(in);
    ::close(out);
    return run;
}

// The argument pointers are taken before fork, so the child only rearranges descriptors and calls
// exec. They point into `argv`, which stays alive until execv.
int StartTool(const std::vector<std::string>& args, int in, int out, int err, int64_t fileSizeLimit) {
    std::vector<std::string> argv = {ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t pid = ::fork();
    // The parent returns here with the child's pid; a failed fork's -1 returns here too.
    if (pid != 0) return pid;
    // In the child: move the descriptors out of the way first, so that one
    // given as, say, 2 is not closed before it is copied to 1.
    const int given[3] = {in, out, err};
    int moved[3];
    // F_DUPFD gives a copy numbered 10 or above, so no copy collides with 0, 1 or 2 while those
    // are being replaced. A negative descriptor leaves that standard descriptor closed in the
    // child.
    for (int fd = 0; fd < 3; ++fd) moved[fd] = given[fd] < 0 ? -1 : ::fcntl(given[fd], F_DUPFD, 10);
    for (int fd = 0; fd < 3; ++fd) {
        // dup2 clears close-on-exec on the new descriptor, so descriptors the tests opened with
        // O_CLOEXEC still reach the tool as 0, 1 and 2.
        if (moved[fd] < 0) {
            ::close(fd);
        } else {
            ::dup2(moved[fd], fd);
        }
    }
    // A negative limit means none. Setting both the soft and the hard value keeps the tool from
    // raising it. For a new y4m output, a limit of 27 + 3·70 + 35 = 272 falls inside the fourth
    // frame.
    if (fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
}

// Polls instead of blocking, so a tool that hangs is killed once `seconds` pass and -1 is
// returned. Death by a signal maps to 128 plus its number, as the signal test expects.
int WaitTool(int pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int raw = 0;
    while (::waitpid(pid, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

// Searches /proc/<pid>/fd for an open file inside `dir` that is hidden (its name starts with '.')
// or already unlinked. It returns that file's current size, or -1 if none is found.
int64_t OutputBeingWritten(int pid, const std::string& dir) {
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    const std::string folder = std::filesystem::path(dir).lexically_normal().string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (ec || target.rfind(folder, 0) != 0) continue;
        // Strips the folder and the separator; for example, "/tmp/d/.out" under "/tmp/d" leaves
        // ".out".
        const std::string name = target.substr(folder.size() + (folder.back() == '/' ? 0 : 1));
        // Linux appends " (deleted)" to the link target of an unlinked file.
        const bool unnamed = name.find(" (deleted)") != std::string::npos;
        if (!unnamed && name.rfind('.', 0) != 0) continue;
        struct stat st{};
        // stat follows the /proc link to the open file, so this works even after the file has been
        // unlinked.
        if (::stat(entry.path().c_str(), &st) == 0) return static_cast<int64_t>(st.st_size);
    }
    return -1;
}

// Gives one line per name starting with '.'; an empty result means no hidden file was left.
std::string HiddenFiles(const std::string& dir) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind('.', 0) == 0) names += name + "\n";
    }
    return names;
}

int Shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    // A failure to start the shell, or a shell killed by a signal, both give -1.
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string ShellOutput(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

bool HaveFfmpeg() {
    return Shell("ffmpeg -version >/dev/null 2>&1") == 0 && Shell("ffprobe -version >/dev/null 2>&1") == 0;
}

std::string ToolPath() { return TRELVANE_TOOL_PATH; }

std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

// Frame f draws its noise from seed + f, so the frames differ from one another but repeat from run
// to run. With a depth above 8, the odd bytes (high halves of little-endian samples) are masked;
// at depth 10 the mask is 0x03, so no sample exceeds 1023.
std::string MakeY4m(const std::string& header, int frames, size_t frameBytes, uint32_t seed, int depth) {
    std::string y4m = header + "\n";
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> data = NoiseBytes(frameBytes, seed + static_cast<uint32_t>(f));
        if (depth > 8) {
            for (size_t i = 1; i < data.size(); i += 2) data[i] &= static_cast<uint8_t>((1 << (depth - 8)) - 1);
        }
        y4m += "FRAME\n";
        y4m.append(data.begin(), data.end());
    }
    return y4m;
}

// Returns an empty Y4mFile when the header fails. Collection stops at the first result that is not
// a whole frame, and push_back stores a copy of the reused buffer.
Y4mFile ParseY4mFile(const std::string& path) {
    const std::string bytes = ReadFile(path);
    MemorySource source(bytes.data(), bytes.size());
    Y4mReader reader(source);
    Y4mHeader header;
    std::string error;
    Y4mFile file;
    if (!reader.ReadHeader(header, error)) return file;
    file.headerLine = FormatY4mStreamHeader(header);
    file.layout = FrameLayoutOf(header);
    std::string params;
    std::string frame(file.layout.frameBytes, '\0');
    while (reader.ReadFrame(params, reinterpret_cast<uint8_t*>(frame.data()), frame.size(), error) ==
           Y4mReader::FrameResult::kFrame) {
        file.frames.push_back(frame);
    }
    return file;
}

DecodedPng ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    DecodedPng png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    // Requests 8-bit RGB whatever the file holds; a row stride of 0 means tightly packed rows,
    // matching PNG_IMAGE_SIZE.
    image.format = PNG_FORMAT_RGB;
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    png.valid = png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr) != 0;
    png.width = image.width;
    png.height = image.height;
    return png;
}

}  // namespace trelvane::cli::testing
