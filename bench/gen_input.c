/* Writes N material blocks as a deck run reads them, then an EOF record. Keys are 1..N
   (key 100000 is written as 0, since a key holds five characters), so every block names
   its own deck file. Labels and material numbers cycle through a list of real isotopes,
   and each block has a MATXS name of its own, the isotope's letter and the block's number
   in base 36 (six characters, so that no two blocks share one); each block has the usual
   seven sigma-zero values. With SHIFT, block i takes the
   isotope of block i + SHIFT, so that its deck differs from the deck of a run without it.
   The source tag ENDF/B-VI.8 is one character longer than its field, which --check warns
   about for every block (44); with --no-warnings it is written as the deck takes it,
   ENDF/B-VI., and each key is k and the block's number in base 36, which is no material
   number, so that the blocks raise no warning.
   Usage: njdeck_gen_input [--no-warnings] N [SHIFT] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { key_span = 100000 };

struct isotope {
    const char *label;
    int matn, matg;
    const char *mxname;
};

static const struct isotope isotopes[] = {
    {"1-H-1", 125, 100, "h1"},        {"1-H-2", 128, 100, "h2"},
    {"2-He-4", 228, 200, "he4"},      {"3-Li-6", 325, 300, "li6"},
    {"3-Li-7", 328, 300, "li7"},      {"4-Be-9", 425, 400, "be9"},
    {"5-B-10", 525, 500, "b10"},      {"5-B-11", 528, 500, "b11"},
    {"6-C-0", 600, 600, "c"},         {"7-N-14", 725, 700, "n14"},
    {"8-O-16", 825, 800, "o16"},      {"9-F-19", 925, 900, "f19"},
    {"11-Na-23", 1125, 1100, "na23"}, {"12-Mg-0", 1200, 1200, "mg"},
    {"13-Al-27", 1325, 1300, "al27"}, {"14-Si-0", 1400, 1400, "si"},
    {"20-Ca-0", 2000, 2000, "ca"},    {"24-Cr-52", 2431, 2400, "cr52"},
    {"26-Fe-56", 2631, 2600, "fe56"}, {"28-Ni-58", 2825, 2800, "ni58"},
    {"29-Cu-63", 2925, 2900, "cu63"}, {"40-Zr-90", 4025, 4000, "zr90"},
    {"42-Mo-98", 4234, 4200, "mo98"}, {"54-Xe-135", 5458, 5400, "xe135"},
    {"64-Gd-157", 6443, 6400, "gd157"}, {"72-Hf-178", 7243, 7200, "hf178"},
    {"82-Pb-208", 8237, 8200, "pb208"}, {"90-Th-232", 9040, 9000, "th232"},
    {"92-U-235", 9228, 9200, "u235"}, {"92-U-238", 9237, 9200, "u238"},
    {"94-Pu-239", 9437, 9400, "pu239"}, {"95-Am-241", 9543, 9500, "am241"},
};

/* The number in base 36 with the given count of digits, after a letter. */
static void put_base36(char *out, char letter, long number, int digits)
{
    static const char symbols[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    out[0] = letter;
    for (int i = digits; i >= 1; --i) {
        out[i] = symbols[number % 36];
        number /= 36;
    }
    out[digits + 1] = '\0';
}

static void write_block(long key, const struct isotope *iso, const char *tag, int no_warnings)
{
    char name[8];
    char letter_key[8];
    put_base36(name, iso->mxname[0], key, 5);
    put_base36(letter_key, 'k', key, 4);
    if (no_warnings)
        printf("%s\n", letter_key);
    else
        printf("%ld\n", key % key_span);
    printf("%s\n%d %d\n%s\n7\n1.0e10 1.0e5 1.0e4 1000 100 10 1\n%s\n\n", iso->label, iso->matn,
           iso->matg, tag, name);
}

int main(int argc, char **argv)
{
    const char *program = argv[0];
    const int no_warnings = argc > 1 && strcmp(argv[1], "--no-warnings") == 0;
    argc -= no_warnings;
    argv += no_warnings;
    const long count = argc == 2 || argc == 3 ? strtol(argv[1], NULL, 10) : -1;
    const long shift = argc == 3 ? strtol(argv[2], NULL, 10) : 0;
    if (count < 0 || count > key_span || shift < 0) {
        fprintf(stderr, "usage: %s [--no-warnings] N (0..%d) [SHIFT]\n", program, key_span);
        return 2;
    }
    const char *tag = no_warnings ? "ENDF/B-VI." : "ENDF/B-VI.8";
    const size_t kinds = sizeof isotopes / sizeof isotopes[0];
    for (long i = 1; i <= count; ++i)
        write_block(i, &isotopes[(size_t)(i - 1 + shift) % kinds], tag, no_warnings);
    printf("EOF\n");
    return ferror(stdout) ? 1 : 0;
}
