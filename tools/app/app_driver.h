// app_driver.h -- the printer application's drivers, one per printer model
//
// A driver fills PAPPL's driver data for its model: 600 dpi, the media a
// photo inkjet takes from one tray with the printer's margins, the media
// types the model has a plane configuration for, colour modes, the vendor
// attributes of app_options.h, supplies for each ink, and the callbacks
// that print (print_job.h).
#ifndef INKBAND_APP_DRIVER_H
#define INKBAND_APP_DRIVER_H

#include <string>

#include <pappl/pappl.h>

#include "selection_table.h"

// The MIME type of the printer's own stream, passed through unchanged.
constexpr const char *kInkbandStreamType = "application/vnd.inkband";

// One driver per row of the selection table's models.
extern pappl_pr_driver_t kAppDrivers[kModelCount];

// The application's own icon as PNG data, size x size pixels (48, 128 or
// 512): four ink bars, cyan, magenta, yellow and black, in a black frame.
// Made once; the data lives as long as the program.
const std::string &AppIconPng(int size);

// PAPPL's driver callback.
bool AppDriverCallback(pappl_system_t *system, const char *driverName, const char *deviceUri,
                       const char *deviceId, pappl_pr_driver_data_t *data, ipp_t **attrs,
                       void *context);

// PAPPL's printer-creation callback: the printer's supplies, one for each ink.
void AppCreateCallback(pappl_printer_t *printer, void *context);

// Sets a printer's supplies when it has none yet; also its status callback.
bool AppSetSupplies(pappl_printer_t *printer);

// PAPPL's auto-add callback: the driver whose IEEE 1284 model matches deviceId.
const char *AppAutoAddCallback(const char *deviceInfo, const char *deviceUri,
                               const char *deviceId, void *context);

// The MIME type of a document that starts with header, when it is a stream
// of this printer family.
const char *AppMimeCallback(const unsigned char *header, size_t size, void *context);

#endif
