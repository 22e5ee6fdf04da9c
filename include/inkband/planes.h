/* planes.h -- the plane configurations that the output module knows
 *
 * A job's selection (model, media type, plane set, quality) picks one of
 * eleven plane groups.  The driver core needs the same knowledge as the
 * module to prepare its raster lines: how many planes, in which ink order,
 * with how many levels and bits per pixel.  Constant data only; nothing here
 * is exported from the library.
 */
#ifndef INKBAND_PLANES_H
#define INKBAND_PLANES_H

#include <stdint.h>

#if defined(__cplusplus)
#  define INKBAND_TABLE static constexpr
#  define INKBAND_INLINE constexpr inline
#else
#  define INKBAND_TABLE static const
#  define INKBAND_INLINE static inline
#endif

/* A PlaneFormat: bits 0-15 levels, bits 16-20 bits per pixel, bit 21 packed
   (three bytes of pixels travel as two), bits 24-31 zero in a valid entry. */
#define PLANE_P6  0x240006u   /* six levels, 4 bits, six-level packing */
#define PLANE_P5  0x240005u   /* five levels, 4 bits, five-level packing */
#define PLANE_U16 0x040010u   /* sixteen levels, 4 bits, unpacked */
#define PLANE_U9  0x040009u   /* nine levels, 4 bits, unpacked */
#define PLANE_U2  0x010002u   /* two levels, 1 bit, unpacked */

#define PLANE_LEVELS(f)   ((int)((f) & 0xFFFFu))
#define PLANE_BITS(f)     ((int)(((f) >> 16) & 0x1Fu))
#define PLANE_PACKED(f)   ((int)(((f) >> 21) & 1u))

/* The inks of a job's planes, in plane order, as the plane-list command
   names them: one plane is black ("K"); 4, 6, 7 and 8 planes are the first
   letters of "CMYKcmRG". */
#define OUTPUT_PLANE_LETTERS "CMYKcmRG"

/* The plane groups, 1 to 11 (0 is no configuration).  Non-zero entries come
   first; the ninth is always zero. */
INKBAND_TABLE uint32_t kPlaneGroups[12][9] = {
    /*  plane:  0          1          2          3          4          5          6          7         8 */
    /*  0 */ { 0 },
    /*  1 */ { PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_U9,  PLANE_P6,  PLANE_P6,  0,         0,         0 },
    /*  2 */ { PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  0,         0,         0,         0,         0 },
    /*  3 */ { PLANE_U2,  PLANE_U2,  PLANE_U2,  PLANE_U2,  0,         0,         0,         0,         0 },
    /*  4 */ { PLANE_U2,  0,         0,         0,         0,         0,         0,         0,         0 },
    /*  5 */ { PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  0,         0 },
    /*  6 */ { PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  0,         0,         0 },
    /*  7 */ { PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_U16, PLANE_U16, PLANE_P6,  PLANE_U16, 0 },
    /*  8 */ { PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  0 },
    /*  9 */ { PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_U16, PLANE_U16, PLANE_P6,  PLANE_P6,  0 },
    /* 10 */ { PLANE_P5,  PLANE_P5,  PLANE_P5,  PLANE_P5,  PLANE_P5,  PLANE_P5,  0,         0,         0 },
    /* 11 */ { PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_P6,  PLANE_U16, PLANE_U16, 0,         0,         0 },
};

/* The group of each selection: [model index][media class][plane set][quality index].
   Model index 0 is model 237, 1 is model 238. */
INKBAND_TABLE uint8_t kPlaneGroupMap[2][18][2][5] = {
    {   /* model 237        plane set 0 (quality 0..4)   plane set 1 */
        /*  0 other */ { { 1, 0, 2, 3, 3 },   { 1, 0, 2, 4, 4 } },
        /*  1 (28)  */ { { 5, 0, 5, 0, 0 },   { 2, 0, 2, 0, 0 } },
        /*  2 (16)  */ { { 6, 0, 6, 0, 0 },   { 6, 0, 6, 0, 0 } },
        /*  3 (26)  */ { { 7, 0, 8, 0, 0 },   { 2, 0, 2, 0, 0 } },
        /*  4 (29)  */ { { 9, 0, 0,10, 0 },   { 2, 0, 0, 2, 0 } },
        /*  5 (22)  */ { { 9, 0, 0, 6, 0 },   { 9, 0, 0, 6, 0 } },
        /*  6 (7)   */ { { 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0 } },
        /*  7 (27)  */ { { 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0 } },
        /*  8 (18)  */ { { 0, 0, 2, 0, 0 },   { 0, 0, 2, 0, 0 } },
        /*  9 (1)   */ { { 0, 0, 2, 2, 0 },   { 0, 0, 2, 2, 0 } },
        /* 10 (8)   */ { { 1, 0, 2, 3, 0 },   { 1, 0, 2, 4, 0 } },
        /* 11 (31)  */ { { 0, 0, 6, 6, 0 },   { 0, 0, 6, 6, 0 } },
        /* 12 (32)  */ { { 0, 0, 6, 6, 0 },   { 0, 0, 6, 6, 0 } },
        /* 13 (33)  */ { { 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0 } },
        /* 14 (103) */ { { 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0 } },
        /* 15 (36)  */ { { 0, 0, 6, 0, 0 },   { 0, 0, 2, 0, 0 } },
        /* 16 (37)  */ { { 9, 0, 0, 6, 0 },   { 9, 0, 0, 6, 0 } },
        /* 17 (40)  */ { { 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0 } },
    },
    {   /* model 238 */
        /*  0 other */ { { 1, 0, 2, 3, 3 },   { 1, 0, 2, 4, 4 } },
        /*  1 (28)  */ { { 6, 0, 6, 0, 0 },   { 2, 0, 2, 0, 0 } },
        /*  2 (16)  */ { { 6, 0, 6, 0, 0 },   { 6, 0, 6, 0, 0 } },
        /*  3 (26)  */ { { 9,11, 6, 0, 0 },   { 2, 2, 2, 0, 0 } },
        /*  4 (29)  */ { { 9, 0, 6,10, 0 },   { 2, 0, 2, 2, 0 } },
        /*  5 (22)  */ { {11, 0, 0, 6, 0 },   {11, 0, 0, 6, 0 } },
        /*  6 (7)   */ { { 1, 0, 2, 3, 0 },   { 1, 0, 2, 4, 0 } },
        /*  7 (27)  */ { {11, 0, 6, 0, 0 },   {11, 0, 6, 0, 0 } },
        /*  8 (18)  */ { { 0, 0, 2, 0, 0 },   { 0, 0, 2, 0, 0 } },
        /*  9 (1)   */ { { 0, 0, 2, 2, 0 },   { 0, 0, 2, 2, 0 } },
        /* 10 (8)   */ { { 1, 0, 2, 3, 0 },   { 1, 0, 2, 4, 0 } },
        /* 11 (31)  */ { { 0, 0, 6, 6, 0 },   { 0, 0, 6, 6, 0 } },
        /* 12 (32)  */ { { 0, 0, 6, 6, 0 },   { 0, 0, 6, 6, 0 } },
        /* 13 (33)  */ { { 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0 } },
        /* 14 (103) */ { { 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0 } },
        /* 15 (36)  */ { { 0, 0, 0, 0, 0 },   { 0, 0, 0, 0, 0 } },
        /* 16 (37)  */ { {11, 0, 0, 6, 0 },   {11, 0, 0, 6, 0 } },
        /* 17 (40)  */ { { 6, 0, 0, 0, 0 },   { 2, 0, 0, 0, 0 } },
    },
};

/* Media type code of media classes 1 to 17; every other code is class 0. */
INKBAND_TABLE int16_t kMediaTypeOfClass[18] = {
    -1, 28, 16, 26, 29, 22, 7, 27, 18, 1, 8, 31, 32, 33, 103, 36, 37, 40
};

/* The ink letters of a job of planeCount planes (1 to 8). */
INKBAND_INLINE const char *OutputPlaneLetters(int planeCount)
{
    return planeCount == 1 ? "K" : OUTPUT_PLANE_LETTERS;
}

/* The media class of a media type code. */
INKBAND_INLINE int OutputMediaClassOf(int mediaType)
{
    for (int c = 1; c < 18; c++)
        if (kMediaTypeOfClass[c] == mediaType)
            return c;
    return 0;
}

/* The quality index of a quality code: 0, 5, 10, 15 give 0 to 3; others 4. */
INKBAND_INLINE int OutputQualityIndexOf(int qualityCode)
{
    return qualityCode == 0 ? 0 : qualityCode == 5 ? 1 : qualityCode == 10 ? 2
         : qualityCode == 15 ? 3 : 4;
}

/* The plane group (1 to 11, 0 for none) of a selection.  model is 237 or 238;
   planeSetFlag and the codes are the settings fields as the caller fills them. */
INKBAND_INLINE int OutputPlaneGroupOf(int model, int mediaType, int planeSetFlag, int qualityCode)
{
    if (model != 237 && model != 238)
        return 0;
    return kPlaneGroupMap[model - 237][OutputMediaClassOf(mediaType)]
                         [planeSetFlag == 1 ? 1 : 0][OutputQualityIndexOf(qualityCode)];
}

/* The plane formats of a selection into formats[0..7]; returns the plane
   count, 0 when the selection has no configuration.  A non-zero fourPlaneFlag
   turns plain media at quality code 0 into four six-level planes. */
INKBAND_INLINE int OutputPlanesOf(int model, int mediaType, int planeSetFlag, int qualityCode,
                                  int fourPlaneFlag, uint32_t formats[8])
{
    int group = OutputPlaneGroupOf(model, mediaType, planeSetFlag, qualityCode);
    int count = 0;
    for (int i = 0; i < 8; i++) {
        formats[i] = kPlaneGroups[group][i];
        if (formats[i] != 0)
            count++;
    }
    if (count != 0 && fourPlaneFlag != 0 && OutputMediaClassOf(mediaType) == 0
        && OutputQualityIndexOf(qualityCode) == 0) {
        for (int i = 0; i < 8; i++)
            formats[i] = i < 4 ? PLANE_P6 : 0;
        count = 4;
    }
    return count;
}

#undef INKBAND_TABLE
#undef INKBAND_INLINE

#endif /* INKBAND_PLANES_H */
