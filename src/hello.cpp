// hello: write the greeting "hello" to standard output.

// The C headers rather than <cstdio> and friends: the program may be built
// against musl, whose headers libstdc++'s wrappers are not configured for.
#include <errno.h>
#include <stdio.h>
#include <string.h>

int main()
{
    printf("hello");

    // Flush and close standard output here instead of leaving it to exit(),
    // which would lose a write error and report success.
    if (fflush(stdout) == EOF || ferror(stdout) || fclose(stdout) == EOF) {
        fprintf(stderr, "hello: write error: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
