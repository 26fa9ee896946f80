/* The floor of a deck run: what the kernel charges to create and write N small files.
   Reads its whole standard input (and drops it), then writes N files of SIZE bytes, named
   like the decks of keys 1..N, with one open, one write and one close each.
   Usage: njdeck_floor N SIZE */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { input_block_bytes = 64 * 1024, max_size = 8192, key_span = 100000 };

static void drain_input(void)
{
    static char block[input_block_bytes];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got == 0)
            return;
        if (got < 0 && errno != EINTR) {
            perror("floor: read");
            exit(1);
        }
    }
}

static void fill_content(char *content, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        content[i] = (i % 40 == 38) ? '\r' : (i % 40 == 39) ? '\n' : 'x';
}

static void write_file(const char *name, const char *content, size_t size)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, content, size) != (ssize_t)size || close(fd) != 0) {
        perror(name);
        exit(1);
    }
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s N SIZE\n", argv[0]);
        return 2;
    }
    const long count = strtol(argv[1], NULL, 10);
    const long size = strtol(argv[2], NULL, 10);
    if (count < 0 || count > key_span || size < 0 || size > max_size) {
        fprintf(stderr, "%s: N must be 0..%d and SIZE 0..%d\n", argv[0], key_span, max_size);
        return 2;
    }
    static char content[max_size];
    fill_content(content, (size_t)size);
    drain_input();
    for (long i = 1; i <= count; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%ld.nji", i % key_span);
        write_file(name, content, (size_t)size);
    }
    return 0;
}
