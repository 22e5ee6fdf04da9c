// print_document.h -- a document's pages through a ModuleJob: the one print loop
//
// Every front prints a file the same way: its pages come from
// OpenDocument (images placed on the sheet, PDF and PostScript rendered by
// Ghostscript), each page's rows go through the job's separation,
// halftoning and module calls, and the stream goes to the job's sink.
// The tool and the printer application call these functions, so a file
// and its options give the same bytes whichever of them prints it.
//
// What a front adds rides on hooks: the tool keeps halftoned planes and
// shows progress, the printer application asks after each row whether the
// job was cancelled.  A hook that answers false with *error ends the job
// there with that error as it stands; every other message starts with the
// document's name.
#ifndef INKBAND_PRINT_DOCUMENT_H
#define INKBAND_PRINT_DOCUMENT_H

#include <functional>
#include <memory>
#include <string>

#include "document.h"
#include "module_job.h"
#include "testpage.h"

struct PrintHooks {
    // After the page's OutputInitPart, before its first row.
    std::function<bool(const PageInfo &page, std::string *error)> pageBegun;
    // After row (from 1) of height went to the job: a front's progress, and
    // its chance to stop (a cancelled job) a row at a time.
    std::function<bool(int row, int height, std::string *error)> rowSent;
    // After the page ended well.
    std::function<bool(const PageInfo &page, std::string *error)> pageEnded;
};

// Prints every page pages gives; name leads the messages.  *readSeconds
// (when given) gains the time spent getting pages and rows.  False with
// *error; the job then has a page open when job->PageNumber() is past
// job->Totals().pages.
bool PrintPages(ModuleJob *job, DocumentPages *pages, const std::string &name,
                const PrintHooks &hooks, double *readSeconds, std::string *error);

// The selected pages of the file at path ("-": standard input), opened by
// OpenDocument with setup.  A file that cannot be read, or whose pages run
// out in error, says which page of the job it was to give.
bool PrintDocument(ModuleJob *job, const std::string &path, const std::string &name,
                   const PageSetup &setup, const PrintHooks &hooks, double *readSeconds,
                   std::string *error);

// The built-in test page as a one-page document.
std::unique_ptr<DocumentPages> TestPageDocument(PaperSize paper);

#endif
