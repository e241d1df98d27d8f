// Directory listings of disk images, tapes and drive units, independent of
// where they came from, and their text lines in the form of a CBM DOS
// directory listing. Names are kept as stored (PETSCII, $A0 padding kept).
// The helpers use static buffers: not reentrant (main lock held).
#pragma once

struct vdrive_s;

#define IMAGE_CONTENTS_NAME_LEN 16
#define IMAGE_CONTENTS_ID_LEN 5
#define IMAGE_CONTENTS_TAPE_NAME_LEN 24
#define IMAGE_CONTENTS_TYPE_LEN 5

typedef struct image_contents_file_list_s {
    unsigned char name[IMAGE_CONTENTS_NAME_LEN + 1];
    unsigned char type[IMAGE_CONTENTS_TYPE_LEN + 1];  // splat, type name, lock
    unsigned int size;                                // blocks
    struct image_contents_file_list_s *prev;
    struct image_contents_file_list_s *next;
} image_contents_file_list_t;
typedef image_contents_file_list_t image_contents_file_t;

typedef struct image_contents_s {
    unsigned char name[IMAGE_CONTENTS_TAPE_NAME_LEN + 1];
    unsigned char id[IMAGE_CONTENTS_ID_LEN + 1];
    int blocks_free;  // -1 when the listing carries no count
    int drive;        // the number at the head of the listing
    image_contents_file_list_t *file_list;
} image_contents_t;

// A singly linked list of text lines; each node owns its text.
typedef struct image_contents_line_s {
    char *text;
    struct image_contents_line_s *next;
} image_contents_line_t;

image_contents_t *image_contents_new(void);
void image_contents_destroy(image_contents_t *contents);

// The listing of an image file, read on a private drive; NULL when the file
// cannot be opened as an image.
image_contents_t *image_contents_read_disk(const char *file_name);
// The listing of the image of a virtual drive; NULL on failure.
image_contents_t *image_contents_read_vdrive(struct vdrive_s *vdrive);
// The listing of a unit, loaded as "$" over the serial bus; NULL when
// nothing could be loaded.
image_contents_t *image_contents_read_unit(unsigned int unit);
// The listing of a tape image (TAP or T64): the tape's name and one entry
// per file; NULL when the file is no tape image or holds no data.
image_contents_t *image_contents_read_tape(const char *file_name);
// Parses a loaded "$" file (a BASIC program listing); NULL when it is empty.
image_contents_t *image_contents_from_listing(const unsigned char *buf, unsigned int length);

// New strings (lib_free them); `conversion` 0 keeps the bytes, any other
// value converts with that character-set rule.
char *image_contents_header_to_string(const image_contents_t *contents, int conversion);
char *image_contents_file_to_string(const image_contents_file_list_t *entry, int conversion);
char *image_contents_filename_to_string(const unsigned char *name, int conversion);
char *image_contents_filetype_to_string(const image_contents_file_list_t *entry, int conversion);
// A copy of the name of the n-th entry counting from 1, NULL when none.
char *image_contents_filename_by_number(const image_contents_t *contents, unsigned int n);
void image_contents_line_list_destroy(image_contents_line_t *list);
