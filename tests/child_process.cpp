#include "child_process.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hello_test {
namespace {

[[noreturn]] void throw_errno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::vector<char*> c_strings(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const auto& s : strings) {
        // execve takes char* const[] but does not modify the strings.
        pointers.push_back(const_cast<char*>(s.c_str())); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    pointers.push_back(nullptr);
    return pointers;
}

sock_filter statement(std::uint16_t code, std::uint32_t k)
{
    return {code, 0, 0, k};
}

sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t if_true, std::uint8_t if_false)
{
    return {code, if_true, if_false, k};
}

// The system calls that write or close, by number, for one system-call ABI.
struct Abi {
    std::uint32_t audit_arch;
    std::vector<long> write_calls;
    long close_call;
};

// The ABIs a process on this machine may make calls in: on x86-64 also
// i386's, which a 32-bit program run by the kernel itself uses.
std::vector<Abi> host_abis()
{
    std::vector<Abi> abis{
        {AUDIT_ARCH_X86_64, {SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2}, SYS_close}};
#if defined(__x86_64__)
    // From the kernel's arch/x86/entry/syscalls/syscall_32.tbl.
    abis.push_back({AUDIT_ARCH_I386, {4, 146, 181, 334, 379}, 6});
#endif
    return abis;
}

// A seccomp filter that fails the given calls on descriptor 1 with the
// error, and allows everything else. Per ABI: check the architecture, then
// the call number, then the descriptor.
std::vector<sock_filter> stdout_error_filter(const InjectedError& injected)
{
    const sock_filter allow = statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const sock_filter fail =
        statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(injected.error) & SECCOMP_RET_DATA));
    std::vector<sock_filter> filter;
    for (const Abi& abi : host_abis()) {
        const std::vector<long> calls =
            injected.call == InjectedError::Call::write ? abi.write_calls : std::vector<long>{abi.close_call};
        const auto count = static_cast<std::uint8_t>(calls.size());
        // Not this ABI: on to the next block, past the count + 6 instructions
        // that follow this jump.
        filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, abi.audit_arch, 0, static_cast<std::uint8_t>(count + 6)));
        filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        // Call k of n jumps to the descriptor check, n - k further on.
        for (std::uint8_t k = 0; k < count; ++k) {
            filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(calls[k]),
                                  static_cast<std::uint8_t>(count - k), 0));
        }
        filter.push_back(allow);
        // The descriptor is an int: its low 32 bits, as the kernel reads it.
        filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)));
        filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1));
        filter.push_back(fail);
        filter.push_back(allow);
    }
    filter.push_back(allow);
    return filter;
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void become_program(const Launch& launch, const std::array<int, 3>& sources, char* const* argv,
                                 char* const* envp, const sock_fprog* filter)
{
    // Dispositions are inherited through exec only when ignored, and the
    // test runner may have ignored some: start from the defaults.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            (void)std::signal(sig, SIG_DFL); // fails only for the C library's own signals
        }
    }
    if (launch.ignore_sigpipe && std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        _exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        _exit(127);
    }

    // Move every source out of the way before placing any on 0, 1 and 2,
    // so that no placement overwrites a source still needed.
    constexpr int high_fd = 10;
    std::array<int, 3> moved{-1, -1, -1};
    for (std::size_t i = 0; i < moved.size(); ++i) {
        if (sources.at(i) >= 0 && (moved.at(i) = fcntl(sources.at(i), F_DUPFD_CLOEXEC, high_fd)) < 0) {
            _exit(127);
        }
    }
    const int gate = launch.start_gate < 0 ? -1 : fcntl(launch.start_gate, F_DUPFD_CLOEXEC, high_fd);
    for (int fd = 0; fd < 3; ++fd) {
        const int source = moved.at(static_cast<std::size_t>(fd));
        if (source < 0) {
            close(fd);
        } else if (dup2(source, fd) < 0) {
            _exit(127);
        }
    }
    if (gate >= 0) {
        if (dup2(gate, 3) < 0) {
            _exit(127);
        }
        close_range(4, ~0U, 0);
        char byte = 0;
        ssize_t n = 0;
        do {
            n = read(3, &byte, 1);
        } while (n < 0 && errno == EINTR);
        close(3);
    } else {
        close_range(3, ~0U, 0);
    }

    if (launch.stop_at_exit && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        _exit(127);
    }
    // Last, so that it touches nothing the helper does above.
    if (filter != nullptr && (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                              syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, filter) != 0)) {
        _exit(127);
    }
    execve(launch.program.c_str(), argv, envp);
    _exit(127);
}

// Appends what one read of a readable pipe gives; closes the pipe at its end.
void read_some(UniqueFd& pipe, std::string& into)
{
    std::array<char, 4096> buffer{};
    const ssize_t n = read(pipe.get(), buffer.data(), buffer.size());
    if (n > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        pipe.reset();
    }
}

// For a captured descriptor, makes the pipe, keeps its read end in read_end
// and returns its write end; for any other, returns no descriptor.
UniqueFd open_capture(const Descriptor& d, UniqueFd& read_end)
{
    if (d.kind != Descriptor::Kind::capture) {
        return {};
    }
    Pipe pipe;
    read_end = std::move(pipe.read_end);
    return std::move(pipe.write_end);
}

} // namespace

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
}

Pipe::Pipe()
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw_errno("pipe2");
    }
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
}

Child::Child(const Launch& launch)
{
    // The parent keeps the read end of each capture pipe; the write end goes
    // to the child and closes here when the child has it.
    const UniqueFd out_write = open_capture(launch.out, out_pipe_);
    const UniqueFd err_write = open_capture(launch.err, err_pipe_);
    auto source_of = [](const Descriptor& d, const UniqueFd& capture_end) {
        switch (d.kind) {
        case Descriptor::Kind::capture:
            return capture_end.get();
        case Descriptor::Kind::from_fd:
            return d.fd;
        case Descriptor::Kind::closed:
            break;
        }
        return -1;
    };
    const std::array<int, 3> sources{source_of(launch.in, UniqueFd()), source_of(launch.out, out_write),
                                     source_of(launch.err, err_write)};

    // Built before fork: the child may not allocate.
    const auto argv = c_strings(launch.argv);
    const auto envp = c_strings(launch.env);
    std::vector<sock_filter> filter;
    sock_fprog program{};
    if (launch.stdout_error) {
        filter = stdout_error_filter(*launch.stdout_error);
        program = {static_cast<unsigned short>(filter.size()), filter.data()};
    }

    pid_ = fork(); // NOLINT(cppcoreguidelines-prefer-member-initializer): once all above is ready
    if (pid_ < 0) {
        throw_errno("fork");
    }
    if (pid_ == 0) {
        become_program(launch, sources, argv.data(), envp.data(), filter.empty() ? nullptr : &program);
    }
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_pipe_(std::move(other.out_pipe_)), err_pipe_(std::move(other.err_pipe_))
{
}

Child::~Child()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

Outcome Child::wait(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
    if (pidfd.get() < 0) {
        throw_errno("pidfd_open");
    }

    Outcome outcome;
    int wait_status = 0;
    bool ended = false;
    while (!ended || out_pipe_.get() >= 0 || err_pipe_.get() >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.timed_out = true;
            kill(pid_, SIGKILL);
            break;
        }
        std::array<pollfd, 3> fds{
            {{ended ? -1 : pidfd.get(), POLLIN, 0}, {out_pipe_.get(), POLLIN, 0}, {err_pipe_.get(), POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            throw_errno("poll");
        }
        ended = ended || fds[0].revents != 0;
        if (fds[1].revents != 0) {
            read_some(out_pipe_, outcome.out);
        }
        if (fds[2].revents != 0) {
            read_some(err_pipe_, outcome.err);
        }
    }

    if (waitpid(pid_, &wait_status, 0) != pid_) {
        throw_errno("waitpid");
    }
    pid_ = -1;
    if (WIFEXITED(wait_status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        outcome.signaled = true;
        outcome.signal = WTERMSIG(wait_status);
    }
    return outcome;
}

Child::AtExit Child::at_exit()
{
    auto stop = [this] {
        int wait_status = 0;
        if (waitpid(pid_, &wait_status, 0) != pid_) {
            throw_errno("waitpid");
        }
        return wait_status;
    };
    auto resume = [this](int sig) {
        if (ptrace(PTRACE_CONT, pid_, nullptr, sig) != 0) {
            throw_errno("ptrace(PTRACE_CONT)");
        }
    };

    int wait_status = stop();
    if (!WIFSTOPPED(wait_status) || WSTOPSIG(wait_status) != SIGTRAP) {
        throw std::runtime_error("the traced child did not stop at exec");
    }
    if (ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0) {
        throw_errno("ptrace(PTRACE_SETOPTIONS)");
    }
    resume(0);
    // Signals the child receives on the way are passed on to it.
    while (WIFSTOPPED(wait_status = stop()) && wait_status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        resume(WSTOPSIG(wait_status));
    }
    if (!WIFSTOPPED(wait_status)) {
        throw std::runtime_error("the traced child ended without stopping at its exit");
    }
    const std::string proc = "/proc/" + std::to_string(pid_);
    std::ifstream maps(proc + "/maps");
    AtExit seen{{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()},
                std::filesystem::read_symlink(proc + "/exe").string()};
    resume(0);
    return seen;
}

Outcome run(const Launch& launch)
{
    return Child(launch).wait();
}

} // namespace hello_test
