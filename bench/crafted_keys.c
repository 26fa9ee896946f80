/* Writes N material blocks whose keys are five characters of letters and digits, then an EOF
   record; no key begins with EOF, which would end the list. With "colliding", only keys whose FNV-1a hash has its low 12 bits 0 are written:
   in a table indexed by FNV-1a they all meet in a few places, which makes each insert probe
   all the keys before it. With "ordinary", the keys come in plain order. --check keeps the
   deck names in such a table; a run with --dry-run --check on each shows what the hash of
   the table costs on keys chosen against it.
   Usage: njdeck_crafted_keys N colliding|ordinary */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
enum { key_chars = 5, letters = sizeof alphabet - 1 };

static uint32_t fnv1a(const char *key)
{
    uint32_t hash = 2166136261u;
    for (const char *c = key; *c != '\0'; ++c) {
        hash ^= (unsigned char)*c;
        hash *= 16777619u;
    }
    return hash;
}

static void key_of(uint64_t number, char *key)
{
    for (int i = key_chars - 1; i >= 0; --i) {
        key[i] = alphabet[number % letters];
        number /= letters;
    }
    key[key_chars] = '\0';
}

int main(int argc, char **argv)
{
    const long count = argc == 3 ? strtol(argv[1], NULL, 10) : -1;
    const int colliding = argc == 3 && strcmp(argv[2], "colliding") == 0;
    if (count < 0 || (!colliding && (argc != 3 || strcmp(argv[2], "ordinary") != 0))) {
        fprintf(stderr, "usage: %s N colliding|ordinary\n", argv[0]);
        return 2;
    }
    char key[key_chars + 1];
    uint64_t number = 0;
    for (long written = 0; written < count; ++number) {
        key_of(number, key);
        if (strncmp(key, "EOF", 3) == 0 || (colliding && (fnv1a(key) & 0xFFFu) != 0))
            continue;
        printf("%s\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh1\n\n", key);
        ++written;
    }
    printf("EOF\n");
    return ferror(stdout) ? 1 : 0;
}
