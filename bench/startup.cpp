// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
//
// Start-up benchmark: times spawn-to-exit of several commands, standard
// output to /dev/null, interleaving them round by round so that drift in the
// machine's speed touches all alike. Prints a Markdown table with each
// command's median, its ratio to the first command (the floor, where there
// is one), the size of its executable and its peak resident memory.
//
// usage: startup [-r rounds] [-w warm-up rounds] label=command...
// Each command is split on spaces; its first word is the executable's path.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Command {
    std::string label;
    std::vector<std::string> words;
    std::vector<char*> argv;
    std::vector<double> micros;
};

[[noreturn]] void die(const std::string& message)
{
    (void)std::fprintf(stderr, "startup: %s\n", message.c_str());
    std::exit(1);
}

int usage()
{
    (void)std::fprintf(stderr, "usage: startup [-r rounds] [-w warm-up rounds] label=command...\n");
    return 2;
}

// A count from the command line, or -1 if it is not a whole number.
int parse_count(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 100'000'000) {
        return -1;
    }
    return static_cast<int>(value);
}

Command parse(const std::string& argument)
{
    const auto equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
        die("expected label=command, got '" + argument + "'");
    }
    Command command;
    command.label = argument.substr(0, equals);
    std::istringstream words(argument.substr(equals + 1));
    for (std::string word; words >> word;) {
        command.words.push_back(word);
    }
    if (command.words.empty()) {
        die("no command for '" + command.label + "'");
    }
    for (auto& word : command.words) {
        command.argv.push_back(word.data());
    }
    command.argv.push_back(nullptr);
    return command;
}

// Waits for the child, retrying when a signal interrupts the wait.
int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) != pid) {
        if (errno != EINTR) {
            die(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    return status;
}

// Runs the command once with standard output to the given descriptor and
// returns the wait status.
int spawn_and_wait(const Command& command, int out_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        die(command.words[0] + ": " + std::strerror(error));
    }
    return wait_for(pid);
}

// Checks that the command greets before it is timed, so that a broken or
// different tool cannot make a fast row.
void check_output(const Command& command)
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        die(std::string("pipe2: ") + std::strerror(errno));
    }
    const int status = spawn_and_wait(command, ends[1]);
    close(ends[1]);
    std::string out;
    std::array<char, 64> buffer{};
    for (ssize_t n = 0; (n = read(ends[0], buffer.data(), buffer.size())) > 0;) {
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(ends[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out != "hello") {
        die(command.label + " does not write exactly \"hello\" and exit 0");
    }
}

void trace(__ptrace_request request, pid_t pid, long data, const char* what)
{
    if (ptrace(request, pid, nullptr, data) != 0) {
        die(std::string(what) + ": " + std::strerror(errno));
    }
}

// Peak resident memory in KiB, read at the moment the process exits. A
// traced child stops at its exit, while /proc still describes it; rusage's
// maxrss would instead include the spawning process's memory. -1 where
// tracing has no effect: qemu-user, for one, does not support it, so the
// child runs to its end untraced.
long peak_rss_kib(const Command& command, int out_fd)
{
    const pid_t pid = fork();
    if (pid < 0) {
        die(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        if (dup2(out_fd, STDOUT_FILENO) < 0) {
            _exit(127);
        }
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(0); // no tracing here: the parent reports no figure
        }
        execve(command.argv[0], command.argv.data(), environ);
        _exit(127);
    }
    int status = wait_for(pid);
    if (WIFEXITED(status)) {
        return -1;
    }
    if (!WIFSTOPPED(status)) {
        die(command.label + ": did not stop at exec under ptrace");
    }
    trace(PTRACE_SETOPTIONS, pid, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL, "ptrace(PTRACE_SETOPTIONS)");
    trace(PTRACE_CONT, pid, 0, "ptrace(PTRACE_CONT)");
    status = wait_for(pid);
    if (!WIFSTOPPED(status) || status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        die(command.label + ": did not stop at its exit under ptrace");
    }
    long kib = -1;
    std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(proc, line);) {
        if (line.starts_with("VmHWM:")) {
            kib = std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    trace(PTRACE_CONT, pid, 0, "ptrace(PTRACE_CONT)");
    status = wait_for(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || kib < 0) {
        die(command.label + ": the traced run failed");
    }
    return kib;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 1000;
    int warmup = 50;
    for (int opt = 0; (opt = getopt(argc, argv, "r:w:")) != -1;) {
        switch (opt) {
        case 'r':
            rounds = parse_count(optarg);
            break;
        case 'w':
            warmup = parse_count(optarg);
            break;
        default:
            return usage();
        }
    }
    if (optind >= argc || rounds < 1 || warmup < 0) {
        return usage();
    }

    std::vector<Command> commands;
    for (int i = optind; i < argc; ++i) {
        commands.push_back(parse(argv[i]));
        check_output(commands.back());
    }

    const int dev_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (dev_null < 0) {
        die(std::string("/dev/null: ") + std::strerror(errno));
    }
    // Each round runs every command once, in a fresh order, so that no
    // command always follows the same one: the one before leaves caches and
    // the page allocator in a state that changes the next one's time. A fixed
    // seed keeps the sequence the same from run to run.
    std::vector<std::size_t> order(commands.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(1); // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable on purpose
    for (int round = -warmup; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t k : order) {
            Command& command = commands[k];
            const auto start = std::chrono::steady_clock::now();
            const int status = spawn_and_wait(command, dev_null);
            const auto end = std::chrono::steady_clock::now();
            // A run that failed is not a fast run.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                die(command.label + ": a timed run did not exit 0");
            }
            if (round >= 0) {
                command.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            }
        }
    }

    const double first = median(commands.front().micros);
    std::printf("| command | median | ratio to the first row | executable size | peak resident memory |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: |\n");
    for (const Command& command : commands) {
        struct stat st {};
        stat(command.argv[0], &st);
        const double m = median(command.micros);
        const long peak = peak_rss_kib(command, dev_null);
        const std::string memory = peak < 0 ? "n/a (no tracing here)" : std::to_string(peak) + " KiB";
        std::printf("| %s | %.1f µs | %.2fx | %lld B | %s |\n", command.label.c_str(), m, m / first,
                    static_cast<long long>(st.st_size), memory.c_str());
    }
    std::printf("\n%d rounds after %d warm-up rounds, commands interleaved; standard output to /dev/null.\n", rounds,
                warmup);
    return 0;
}
