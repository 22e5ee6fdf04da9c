// print_document.cpp -- pages, rows, module: the print loop every front shares
#include "print_document.h"

#include <atomic>
#include <chrono>
#include <vector>

#include "read_ahead.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class TestPagePages : public DocumentPages {
public:
    explicit TestPagePages(PaperSize paper) : layout_(TestPageOf(paper)) {}

    bool NextPage(PageInfo *page, std::string *error) override
    {
        error->clear();
        if (given_)
            return false;
        given_ = true;
        *page = {1, layout_.width, layout_.height, 3, {}};
        return true;
    }

    bool ReadRow(uint8_t *row, std::string *) override
    {
        TestPageRow(layout_, row_++, row);
        return true;
    }

private:
    TestPage layout_;
    bool given_ = false;
    int row_ = 0;
};

// One page: its rows to the job, then its end.
bool PrintPage(ModuleJob *job, DocumentPages *pages, const PageInfo &page,
               const std::string &name, const PrintHooks &hooks, double *readSeconds,
               std::vector<uint8_t> *row, std::string *error)
{
    // The module's messages start with the page; the file goes in front.
    job->SetInputProfile(page.iccProfile);
    if (!job->BeginPage(page.width, error)) {
        *error = name + ": " + *error;
        return false;
    }
    if (hooks.pageBegun && !hooks.pageBegun(page, error))
        return false;
    row->resize(size_t(page.width) * size_t(page.channels));
    for (int y = 0; y < page.height; y++) {
        Clock::time_point start = Clock::now();
        const uint8_t *pixels = pages->NextRow(row->data(), error);
        *readSeconds += Since(start);
        if (pixels == nullptr || !job->SendRow(pixels, page.channels, error)) {
            *error = name + ": " + *error;
            return false;
        }
        if (hooks.rowSent && !hooks.rowSent(y + 1, page.height, error))
            return false;
    }
    if (!job->EndPage(error)) {
        *error = name + ": " + *error;
        return false;
    }
    return !hooks.pageEnded || hooks.pageEnded(page, error);
}

// PrintPages, whose pages, when read ahead, look at stopping while a
// renderer keeps them waiting.
bool PrintPagesStopping(ModuleJob *job, DocumentPages *pages, const std::string &name,
                        const PrintHooks &hooks, double *readSeconds,
                        std::shared_ptr<std::atomic<bool>> stopping, std::string *error)
{
    double unused = 0;
    if (readSeconds == nullptr)
        readSeconds = &unused;
    // Reading is the first stage of the job's pipeline: with a second core
    // the pages are read on a thread of their own, and *readSeconds is the
    // time the job waited for them.
    std::unique_ptr<ReadAheadPages> ahead;
    if (job->Threads() > 1) {
        ahead = std::make_unique<ReadAheadPages>(pages, std::move(stopping));
        pages = ahead.get();
    }
    std::vector<uint8_t> row;
    PageInfo page;
    for (;;) {
        Clock::time_point start = Clock::now();
        bool more = pages->NextPage(&page, error);
        *readSeconds += Since(start);
        if (!more)
            break;
        if (!PrintPage(job, pages, page, name, hooks, readSeconds, &row, error))
            return false;
    }
    if (!error->empty()) {
        *error = name + ": " + *error + " (page " + std::to_string(job->Totals().pages + 1) + ")";
        return false;
    }
    return true;
}

} // namespace

bool PrintPages(ModuleJob *job, DocumentPages *pages, const std::string &name,
                const PrintHooks &hooks, double *readSeconds, std::string *error)
{
    return PrintPagesStopping(job, pages, name, hooks, readSeconds, nullptr, error);
}

bool PrintDocument(ModuleJob *job, const std::string &path, const std::string &name,
                   const PageSetup &setup, const PrintHooks &hooks, double *readSeconds,
                   std::string *error)
{
    double unused = 0;
    if (readSeconds == nullptr)
        readSeconds = &unused;
    // A reader left early (the job failed or was cancelled) must not wait
    // for Ghostscript to finish a page.
    auto stopping = std::make_shared<std::atomic<bool>>(false);
    PageSetup reading = setup;
    reading.stop = [stopping, stop = setup.stop] { return stopping->load() || (stop && stop()); };
    Clock::time_point start = Clock::now();
    std::unique_ptr<DocumentPages> document = OpenDocument(path, reading, error);
    *readSeconds += Since(start);
    if (!document) {
        *error = name + ": " + *error + " (page " + std::to_string(job->Totals().pages + 1) + ")";
        return false;
    }
    // Ghostscript takes a while to start and render its first page, and
    // an image to be decoded: time enough for the room the pages take,
    // and for a renderer's pages the separation, which a job's first page
    // otherwise waits for in turn.
    if (setup.page.width > 0)
        job->PreparePage(setup.page.width);
    if (document->Unprofiled())
        job->PrepareSeparation();
    return PrintPagesStopping(job, document.get(), name, hooks, readSeconds, stopping, error);
}

std::unique_ptr<DocumentPages> TestPageDocument(PaperSize paper)
{
    return std::make_unique<TestPagePages>(paper);
}
