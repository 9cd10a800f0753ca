// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
//
// hello: write the greeting "hello" to standard output.

// The C headers rather than <cstdio> and friends: the program may be built
// against musl, whose headers libstdc++'s wrappers are not configured for.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main()
{
    printf("hello");

    // Flush here instead of leaving it to exit(), which would lose a write
    // error and report success. Closing the descriptor, not the stream,
    // catches the errors a file system reports only at close (NFS, quotas,
    // delayed allocation) without linking the stream's free path.
    if (fflush(stdout) == EOF || ferror(stdout) || close(STDOUT_FILENO) != 0) {
        fprintf(stderr, "hello: write error: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
