// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT

#include "child_process.hpp"
#include "program_under_test.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The audit architecture of the machine the tests are built for, as the
// kernel reports it to a seccomp filter; 0 where the tests do not know it.
constexpr std::uint32_t native_audit_arch =
#if defined(__x86_64__) && !defined(__ILP32__)
    AUDIT_ARCH_X86_64;
#elif defined(__i386__)
    AUDIT_ARCH_I386;
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
    AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && defined(__ARMEB__)
    AUDIT_ARCH_ARMEB;
#elif defined(__arm__)
    AUDIT_ARCH_ARM;
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
    AUDIT_ARCH_PPC64LE;
#elif defined(__powerpc64__)
    AUDIT_ARCH_PPC64;
#elif defined(__s390x__)
    AUDIT_ARCH_S390X;
#elif defined(__mips__) && _MIPS_SIM == _ABI64 && defined(__MIPSEL__)
    AUDIT_ARCH_MIPSEL64;
#elif defined(__mips__) && _MIPS_SIM == _ABI64
    AUDIT_ARCH_MIPS64;
#elif defined(__riscv) && __riscv_xlen == 64
    AUDIT_ARCH_RISCV64;
#else
    0;
#endif

// The calls that write or close, by number, in one system-call ABI, and
// getppid, which the filter answers with probe_error: the child calls it
// once the filter is installed, to see that the filter is in force for the
// calls it makes.
struct Abi {
    std::uint32_t audit_arch;
    std::vector<long> write_calls;
    long close_call;
    long probe_call;
};

// getppid cannot fail, so this answer can only come from the filter.
constexpr int probe_error = EDOM;

// The ABIs the kernel may see a program of this machine's family make calls
// in: the machine's own, from the system headers, and the 32-bit one that
// 64-bit kernels also run, whose numbers the headers do not give.
std::vector<Abi> host_abis()
{
    if (native_audit_arch == 0) {
        throw Unavailable("the tests do not know this machine's audit architecture, so they cannot filter its calls");
    }
    std::vector<Abi> abis{
        {native_audit_arch, {SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2}, SYS_close, SYS_getppid}};
#if defined(__x86_64__)
    // From the kernel's arch/x86/entry/syscalls/syscall_32.tbl.
    abis.push_back({AUDIT_ARCH_I386, {4, 146, 181, 334, 379}, 6, 64});
#elif defined(__aarch64__)
    // From the kernel's arch/arm/tools/syscall.tbl.
    abis.push_back({AUDIT_ARCH_ARM, {4, 146, 181, 362, 393}, 6, 64});
#endif
    return abis;
}

// A seccomp filter that fails the given calls on descriptor 1 with the
// error, answers the probe, and allows everything else. Per ABI: check the
// architecture, then the call number, then the descriptor.
std::vector<sock_filter> stdout_error_filter(const InjectedError& injected)
{
    const sock_filter allow = statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    auto fail_with = [](int error) {
        return statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA));
    };
    // The descriptor is an int: the low 32 bits of the 64-bit argument,
    // which a big-endian machine stores second.
    constexpr std::uint32_t descriptor_offset =
        offsetof(seccomp_data, args) + (std::endian::native == std::endian::big ? 4 : 0);
    std::vector<sock_filter> filter;
    for (const Abi& abi : host_abis()) {
        const std::vector<long> calls =
            injected.call == InjectedError::Call::write ? abi.write_calls : std::vector<long>{abi.close_call};
        const auto count = static_cast<std::uint8_t>(calls.size());
        filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        const std::size_t arch_check = filter.size();
        filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, abi.audit_arch, 0, 0)); // past this block: set below
        filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(abi.probe_call), 0, 1));
        filter.push_back(fail_with(probe_error));
        // Call k of n jumps to the descriptor check, n - k further on.
        for (std::uint8_t k = 0; k < count; ++k) {
            filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(calls[k]),
                                  static_cast<std::uint8_t>(count - k), 0));
        }
        filter.push_back(allow);
        filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, descriptor_offset));
        filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1));
        filter.push_back(fail_with(injected.error));
        filter.push_back(allow);
        filter.at(arch_check).jf = static_cast<std::uint8_t>(filter.size() - arch_check - 1);
    }
    filter.push_back(allow);
    return filter;
}

// What the child reports, through a pipe that closes when the program is
// executed, if it cannot get that far.
struct LaunchFailure {
    enum class Stage { prepare, trace, filter, filter_ignored, execute };
    Stage stage;
    int error;
};

[[noreturn]] void fail_launch(int report, LaunchFailure::Stage stage)
{
    const LaunchFailure failure{stage, errno};
    (void)!write(report, &failure, sizeof failure);
    _exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void become_program(const Launch& launch, const std::array<int, 3>& sources, int report_pipe,
                                 char* const* argv, char* const* envp, const sock_fprog* filter)
{
    using Stage = LaunchFailure::Stage;
    // Every descriptor the child keeps goes above the three it places, so
    // that no placement overwrites one still needed.
    constexpr int high_fd = 10;
    const int report = fcntl(report_pipe, F_DUPFD_CLOEXEC, high_fd);
    if (report < 0) {
        _exit(127);
    }
    // Dispositions are inherited through exec only when ignored, and the
    // test runner may have ignored some: start from the defaults.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            (void)std::signal(sig, SIG_DFL); // fails only for the C library's own signals
        }
    }
    if (launch.ignore_sigpipe && std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        fail_launch(report, Stage::prepare);
    }
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        fail_launch(report, Stage::prepare);
    }

    std::array<int, 3> moved{-1, -1, -1};
    for (std::size_t i = 0; i < moved.size(); ++i) {
        if (sources.at(i) >= 0 && (moved.at(i) = fcntl(sources.at(i), F_DUPFD_CLOEXEC, high_fd)) < 0) {
            fail_launch(report, Stage::prepare);
        }
    }
    for (int fd = 0; fd < 3; ++fd) {
        const int source = moved.at(static_cast<std::size_t>(fd));
        if (source < 0) {
            close(fd);
        } else if (dup2(source, fd) < 0) {
            fail_launch(report, Stage::prepare);
        }
    }
    close_range(3, static_cast<unsigned>(report) - 1, 0);
    close_range(static_cast<unsigned>(report) + 1, ~0U, 0);

    if (launch.stop_at_exit && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        fail_launch(report, Stage::trace);
    }
    // Last, so that it touches nothing the helper does above.
    if (filter != nullptr) {
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, filter) != 0) {
            fail_launch(report, Stage::filter);
        }
        errno = 0;
        if (syscall(SYS_getppid) != -1 || errno != probe_error) {
            fail_launch(report, Stage::filter_ignored);
        }
    }
    execve(launch.program.c_str(), argv, envp);
    fail_launch(report, Stage::execute);
}

// Throws what the child reported, if it reported anything before it
// executed the program.
void throw_launch_failure(const LaunchFailure& failure, const std::string& program)
{
    using Stage = LaunchFailure::Stage;
    const std::string reason = std::error_code(failure.error, std::generic_category()).message();
    switch (failure.stage) {
    case Stage::trace:
        throw Unavailable("tracing is refused here: ptrace(PTRACE_TRACEME): " + reason);
    case Stage::filter:
        throw Unavailable("a seccomp filter is refused here: " + reason);
    case Stage::filter_ignored:
        throw Unavailable("the seccomp filter is installed but not in force for this process's calls "
                          "(the tests themselves run under an emulator, which makes calls of its own ABI)");
    case Stage::execute:
        throw std::system_error(failure.error, std::generic_category(),
                                "execve " + program +
                                    (failure.error == ENOEXEC ? " (a program of another architecture runs once its "
                                                                "emulator is registered: cmake/register-binfmt)"
                                                              : ""));
    case Stage::prepare:
        break;
    }
    throw std::system_error(failure.error, std::generic_category(), "preparing the child's descriptors and signals");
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

    Pipe report;
    pid_ = fork(); // NOLINT(cppcoreguidelines-prefer-member-initializer): once all above is ready
    if (pid_ < 0) {
        throw_errno("fork");
    }
    if (pid_ == 0) {
        become_program(launch, sources, report.write_end.get(), argv.data(), envp.data(),
                       filter.empty() ? nullptr : &program);
    }

    // Nothing arrives if the program was executed: the pipe closes then.
    report.write_end.reset();
    LaunchFailure failure{};
    ssize_t n = 0;
    do {
        n = read(report.read_end.get(), &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw_launch_failure(failure, launch.program);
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
    if (!WIFSTOPPED(wait_status)) {
        pid_ = -1;
        throw Unavailable("tracing has no effect here: the traced child ran to its end without stopping at exec "
                          "(qemu-user, for one, does not support tracing the programs it runs)");
    }
    if (WSTOPSIG(wait_status) != SIGTRAP) {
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

int time_limit_ms(int base_ms)
{
    static const double factor = [] {
        const char* text = std::getenv("HELLO_TEST_TIME_FACTOR");
        if (text == nullptr || *text == '\0') {
            // A program of another machine runs under an emulator.
            return program_under_test().elf_machine == own_elf_machine() ? 1.0 : 10.0;
        }
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        if (*end != '\0' || !(value > 0 && value <= 1000)) {
            throw std::invalid_argument(
                std::string("HELLO_TEST_TIME_FACTOR must be a number above 0, at most 1000, not '") + text + "'");
        }
        return value;
    }();
    return std::max(1, static_cast<int>(base_ms * factor));
}

Outcome run(const Launch& launch)
{
    return Child(launch).wait();
}

} // namespace hello_test
