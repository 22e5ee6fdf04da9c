/* consumer.c -- a driver core in miniature, built against an installed
 * inkband: one page of a one-plane selection through the entry points.
 * Prints the version and the stream's size; exit 0 when every call
 * answered as documented and the stream starts with a printer command. */
#include <inkband/output.h>
#include <inkband/planes.h>

#include <stdio.h>
#include <string.h>

#define WIDTH 64  /* pixels: 8 bytes of a one-bit plane */
#define LINES 20  /* more than a band, so that a band leaves before the page end */

static int Fail(const char *call, int result)
{
    fprintf(stderr, "consumer: %s answered %d (%s)\n", call, result, OutputResultName(result));
    return 1;
}

/* Bytes of the list behind handle; *first gets the first byte sent. */
static long ListBytes(void *handle, int *first)
{
    const OutputList *list = (const OutputList *)handle;
    long bytes = 0;
    for (unsigned i = 0; i < list->segmentCount; i++) {
        if (*first < 0 && list->segmentTable[i].length > 0)
            *first = list->segmentTable[i].blockHandle[0];
        bytes += list->segmentTable[i].length;
    }
    return bytes;
}

int main(void)
{
    OutputSettings settings;
    memset(&settings, 0, sizeof settings);
    settings.planeSetFlag = 1;
    settings.qualityCode = 15;  /* plane set 1 at quality 15: one black plane of one bit */

    uint32_t formats[8];
    int planes = OutputPlanesOf(238, settings.mediaType, settings.planeSetFlag, settings.qualityCode,
                                settings.fourPlaneFlag, formats);
    if (planes != 1 || PLANE_BITS(formats[0]) != 1) {
        fprintf(stderr, "consumer: selection has %d planes\n", planes);
        return 1;
    }

    uint8_t data[WIDTH / 8];
    void *job = NULL, *handle = NULL;
    int result, first = -1;
    long bytes = 0;
    if ((result = OutputOpen(&job)) != OUTPUT_JOB_CREATED)
        return Fail("OutputOpen", result);
    if ((result = OutputInitTwo(&job, &settings, 238)) != OUTPUT_OK)
        return Fail("OutputInitTwo", result);
    if ((result = OutputInitPart(&job, &settings)) != OUTPUT_OK)
        return Fail("OutputInitPart", result);
    for (int y = 0; y < LINES; y++) {
        RasterLine line;
        memset(&line, 0, sizeof line);
        memset(data, 0, sizeof data);
        data[y % (int)sizeof data] = 0xF0;
        line.lineNumber = y;
        line.planeLines[0].data = data;
        line.planeLines[0].width = WIDTH;
        if ((result = OutputProduceTwo(&job, &line, &handle)) != OUTPUT_OK)
            return Fail("OutputProduceTwo", result);
        bytes += ListBytes(handle, &first);
        if ((result = OutputComplete(&job)) != OUTPUT_OK)
            return Fail("OutputComplete", result);
    }
    if ((result = OutputFlush(&job, &handle)) != OUTPUT_OK)
        return Fail("OutputFlush", result);
    bytes += ListBytes(handle, &first);
    if ((result = OutputComplete(&job)) != OUTPUT_OK)
        return Fail("OutputComplete", result);
    /* Out of sequence: a second page end without a page is refused. */
    if ((result = OutputFlush(&job, &handle)) != OUTPUT_REFUSED)
        return Fail("OutputFlush out of sequence", result);
    if ((result = OutputClose(&job)) != OUTPUT_OK)
        return Fail("OutputClose", result);

    if (first != 0x1B || bytes < 16) {
        fprintf(stderr, "consumer: %ld bytes, first 0x%02X, not a printer command\n", bytes, first & 0xFF);
        return 1;
    }
    printf("inkband %s: %ld bytes\n", INKBAND_VERSION_STRING, bytes);
    return 0;
}
