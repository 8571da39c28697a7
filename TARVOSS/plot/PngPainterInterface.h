// The plain interface between the program and the PNG painter, a module loaded only when a PNG
// picture is asked for, so that a run without one starts without the painter's libraries. C
// types only: no exception and no C++ object crosses it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The painter's entry point, looked up by this name in the module. A new layout of the structures
// below gets a new name, so that a program never calls a painter of another layout.
#define TARVOSS_PNG_PAINTER_ENTRY "tarvoss_paint_png_v1"

struct TarvossPngColour {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    double opacity; // 0 transparent .. 1 opaque
};

struct TarvossPngPoint {
    double x; // pixels from the left edge
    double y; // pixels from the top edge
};

struct TarvossPngPath {
    const struct TarvossPngPoint* points;
    size_t pointCount;
    struct TarvossPngColour stroke;
    double strokeWidth; // 0: no outline
    int filled;         // nonzero: a closed polygon filled with fill
    struct TarvossPngColour fill;
};

enum { TARVOSS_PNG_ANCHOR_START = 0, TARVOSS_PNG_ANCHOR_MIDDLE = 1, TARVOSS_PNG_ANCHOR_END = 2 };
enum {
    TARVOSS_PNG_BASELINE_ALPHABETIC = 0,
    TARVOSS_PNG_BASELINE_MIDDLE = 1,
    TARVOSS_PNG_BASELINE_TOP = 2
};

struct TarvossPngText {
    const char* text; // UTF-8, textLength bytes, not terminated
    size_t textLength;
    struct TarvossPngPoint at;
    double size;  // pixels
    int anchor;   // TARVOSS_PNG_ANCHOR_*
    int baseline; // TARVOSS_PNG_BASELINE_*
    int vertical; // nonzero: read from bottom to top, turned about at
    struct TarvossPngColour colour;
};

struct TarvossPngPicture {
    int width;
    int height;
    struct TarvossPngColour background;
    const struct TarvossPngPath* paths;
    size_t pathCount;
    const struct TarvossPngText* texts;
    size_t textCount;
};

// Receives the encoded bytes, in one or more calls, in order.
typedef void (*TarvossPngBytes)(void* context, const unsigned char* bytes, size_t size);

// Draws the picture and hands its PNG bytes to write. Returns 0 when drawn; otherwise nonzero,
// with why (a terminated text of at most whyCapacity bytes, when whyCapacity > 0) saying why.
typedef int (*TarvossPngPainter)(const struct TarvossPngPicture* picture, TarvossPngBytes write,
                                 void* context, char* why, size_t whyCapacity);

#ifdef __cplusplus
}
#endif
