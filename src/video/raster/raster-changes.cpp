// Change lists: register values that take effect at a pixel or character
// column of the line being drawn, or at the start of the next line.
#include <cstring>

#include "video/raster/raster_internal.h"

namespace {

// Queues writes to variables so that they take effect at a place on the line being drawn. Each
// public function packs target, value and position into a record, and a helper puts it into the
// list of its layer, into the list for the next line, or applies it at once. Positions are pixels
// for background, border and sprites, and character columns for the foreground. Only the sprite
// list is sorted on insertion; the others keep the order of the calls. Targets must stay valid
// until their change is applied.
raster_change_t make_int(int x, void *ptr, int32_t value)
{
    raster_change_t change{};
    change.where = x;
    change.type = RASTER_CHANGE_INT;
    change.ptr = ptr;
    change.value.ivalue = value;
    return change;
}

// The target is itself a pointer variable; the type set here makes raster_change_apply write a
// whole pointer.
raster_change_t make_ptr(int x, uint8_t **ptr, uint8_t *value)
{
    raster_change_t change{};
    change.where = x;
    change.type = RASTER_CHANGE_PTR;
    change.ptr = ptr;
    change.value.pvalue = value;
    return change;
}

// Appends, or applies at once when the list has no room left: a late value is
// better than a write past the list.
void append(raster_change_list_t *list, const raster_change_t &change)
{
    if (list->count >= RASTER_CHANGES_MAX) {
        raster_change_apply(&change);
        return;
    }
    list->actions[list->count++] = change;
}

// Takes a copy, so the position can be cleared without touching the caller's record. The
// has_changes flag is left alone, as nothing changes inside the current line.
void next_line(raster_t *raster, raster_change_t change)
{
    change.where = 0;
    append(&raster->changes->next_line, change);
}

// Background, foreground and border: inside the line goes to the list.
void add_on_line(raster_t *raster, raster_change_list_t *list, unsigned int limit,
                 const raster_change_t &change)
{
    // The cast keeps the comparison signed: -5 stays on the line instead of turning into a huge
    // number. With a limit of 320, 319 is still on the line and 320 goes to the next.
    if (change.where < (int)limit) {
        append(list, change);
        raster->changes->has_changes = 1;
    } else {
        next_line(raster, change);
    }
}

void add_pixel(raster_t *raster, raster_change_list_t *list, const raster_change_t &change)
{
    add_on_line(raster, list, raster->geometry->screen_width, change);
}

void add_column(raster_t *raster, const raster_change_t &change)
{
    add_on_line(raster, &raster->changes->foreground, raster->geometry->text_width, change);
}

// Sprites also cover the extra borders. With a width of 384 and 8 pixels on each side, -9 is
// applied at once, -8 to 391 are queued and 392 waits for the next line.
void add_sprite(raster_t *raster, const raster_change_t &change)
{
    const raster_geometry_t *g = raster->geometry;
    if (change.where < -(int)g->extra_border_left) {
        raster_change_apply(&change);
        return;
    }
    if (change.where >= (int)(g->screen_width + g->extra_border_right)) {
        next_line(raster, change);
        return;
    }
    raster_change_list_t *list = &raster->changes->sprites;
    if (list->count >= RASTER_CHANGES_MAX) {
        raster_change_apply(&change);
        return;
    }
    uint32_t pos = list->count;
    // Stops at an equal position, so changes at the same place keep their call order and the last
    // one wins: a new 20 goes behind the 20 in 10, 20, 30.
    while (pos > 0 && list->actions[pos - 1].where > change.where) {
        pos--;
    }
    // Source and target overlap, which memcpy does not allow; for an insertion at the end the
    // length is 0.
    std::memmove(&list->actions[pos + 1], &list->actions[pos],
                 (list->count - pos) * sizeof(raster_change_t));
    list->actions[pos] = change;
    list->count++;
    raster->changes->has_changes = 1;
}

}  // namespace

// The type decides both the union member read and the number of bytes written, so it must match
// the variable behind ptr.
void raster_change_apply(const raster_change_t *change)
{
    if (change->type == RASTER_CHANGE_PTR) {
        *(void **)change->ptr = change->value.pvalue;
    } else {
        *(int32_t *)change->ptr = change->value.ivalue;
    }
}

void raster_change_list_apply_all(raster_change_list_t *list)
{
    for (uint32_t i = 0; i < list->count; i++) {
        raster_change_apply(&list->actions[i]);
    }
    // Emptied so that the same changes are not applied again on a later line.
    list->count = 0;
}

void raster_changes_background_add_int(raster_t *raster, int x, int *ptr, int value)
{
    add_pixel(raster, &raster->changes->background, make_int(x, ptr, value));
}

// The cast to a signed value keeps all 32 bits, so the variable reads back the same unsigned
// number.
void raster_changes_background_add_int(raster_t *raster, int x, unsigned int *ptr,
                                       unsigned int value)
{
    add_pixel(raster, &raster->changes->background, make_int(x, ptr, (int32_t)value));
}

void raster_changes_foreground_add_int(raster_t *raster, int x, int *ptr, int value)
{
    add_column(raster, make_int(x, ptr, value));
}

void raster_changes_foreground_add_int(raster_t *raster, int x, unsigned int *ptr,
                                       unsigned int value)
{
    add_column(raster, make_int(x, ptr, (int32_t)value));
}

// Only the address is queued, not the data behind it, so that data must still be there when the
// line is drawn.
void raster_changes_foreground_add_ptr(raster_t *raster, int x, uint8_t **ptr, uint8_t *value)
{
    add_column(raster, make_ptr(x, ptr, value));
}

void raster_changes_border_add_int(raster_t *raster, int x, int *ptr, int value)
{
    add_pixel(raster, &raster->changes->border, make_int(x, ptr, value));
}

void raster_changes_border_add_int(raster_t *raster, int x, unsigned int *ptr,
                                   unsigned int value)
{
    add_pixel(raster, &raster->changes->border, make_int(x, ptr, (int32_t)value));
}

void raster_changes_sprites_add_int(raster_t *raster, int x, int *ptr, int value)
{
    add_sprite(raster, make_int(x, ptr, value));
}

void raster_changes_next_line_add_int(raster_t *raster, int *ptr, int value)
{
    next_line(raster, make_int(0, ptr, value));
}

void raster_changes_next_line_add_int(raster_t *raster, unsigned int *ptr, unsigned int value)
{
    next_line(raster, make_int(0, ptr, (int32_t)value));
}

// The target keeps its old pointer until the next-line list is applied.
void raster_changes_next_line_add_ptr(raster_t *raster, uint8_t **ptr, uint8_t *value)
{
    next_line(raster, make_ptr(0, ptr, value));
}
