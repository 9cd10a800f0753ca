// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
//
// The floor for start-up time: a process that makes only the two system calls
// a greeting needs, write and exit_group, with no C runtime at all. Built
// with -nostdlib -static, so the kernel enters _start directly. One
// system-call sequence per architecture of cmake/architectures.tsv, with the
// numbers from the system headers.

#include <sys/syscall.h>

namespace {

// Makes system call number with up to three arguments; returns what the
// kernel returns (a negative errno on failure, or on powerpc64 and mips64
// a positive one: either way not the count the caller checks for).
long system_call(long number, long a = 0, long b = 0, long c = 0)
{
#if defined(__x86_64__)
    long result = 0;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
#elif defined(__i386__)
    long result = 0;
    asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
#elif defined(__aarch64__)
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    return x0;
#elif defined(__arm__) && defined(__ARM_EABI__)
    register long r7 asm("r7") = number;
    register long r0 asm("r0") = a;
    register long r1 asm("r1") = b;
    register long r2 asm("r2") = c;
    asm volatile("svc 0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : "memory");
    return r0;
#elif defined(__powerpc64__)
    register long r0 asm("r0") = number;
    register long r3 asm("r3") = a;
    register long r4 asm("r4") = b;
    register long r5 asm("r5") = c;
    asm volatile("sc"
                 : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                 :
                 : "memory", "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr", "xer");
    return r3;
#elif defined(__s390x__)
    register long r1 asm("r1") = number;
    register long r2 asm("r2") = a;
    register long r3 asm("r3") = b;
    register long r4 asm("r4") = c;
    asm volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4) : "memory");
    return r2;
#elif defined(__mips__) && _MIPS_SIM == _ABI64
    register long v0 asm("$2") = number;
    register long a0 asm("$4") = a;
    register long a1 asm("$5") = b;
    register long a2 asm("$6") = c;
    register long a3 asm("$7");
    asm volatile("syscall"
                 : "+r"(v0), "=r"(a3)
                 : "r"(a0), "r"(a1), "r"(a2)
                 : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                   "memory");
    return a3 != 0 ? -v0 : v0;
#elif defined(__riscv) && __riscv_xlen == 64
    register long a7 asm("a7") = number;
    register long a0 asm("a0") = a;
    register long a1 asm("a1") = b;
    register long a2 asm("a2") = c;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2) : "memory");
    return a0;
#else
#error "no system-call sequence for this architecture, so no floor (bench/CMakeLists.txt builds none)"
#endif
}

} // namespace

extern "C" [[noreturn]] void _start()
{
    // On the stack rather than in read-only data: reaching data can need a
    // register (powerpc64's TOC, mips64's GOT pointer) that only a C
    // runtime sets up. Volatile, so that the compiler stores the bytes here.
    volatile char greeting[5] = {'h', 'e', 'l', 'l', 'o'};
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the kernel takes the address as a number
    const long written = system_call(SYS_write, 1, reinterpret_cast<long>(greeting), sizeof greeting);
    system_call(SYS_exit_group, written == static_cast<long>(sizeof greeting) ? 0 : 1);
    __builtin_unreachable();
}
