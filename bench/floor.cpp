// The floor for start-up time: a process that makes only the two system calls
// a greeting needs, write and exit, with no C runtime at all. Built with
// -nostdlib -static, so the kernel enters _start directly.

#include <array>

namespace {

constexpr long sys_write = 1;
constexpr long sys_exit_group = 231;
constexpr std::array greeting{'h', 'e', 'l', 'l', 'o'};

} // namespace

extern "C" [[noreturn]] void _start()
{
    long written = 0;
    asm volatile("syscall"
                 : "=a"(written)
                 : "a"(sys_write), "D"(1), "S"(greeting.data()), "d"(greeting.size())
                 : "rcx", "r11", "memory");
    const long status = written == static_cast<long>(greeting.size()) ? 0 : 1;
    asm volatile("syscall" : : "a"(sys_exit_group), "D"(status) : "rcx", "r11", "memory");
    __builtin_unreachable();
}
