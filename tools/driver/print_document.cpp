// print_document.cpp -- pages, rows, module: the print loop every front shares
#include "print_document.h"

#include <chrono>
#include <vector>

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
        bool read = pages->ReadRow(row->data(), error);
        *readSeconds += Since(start);
        if (!read || !job->SendRow(row->data(), page.channels, error)) {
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

} // namespace

bool PrintPages(ModuleJob *job, DocumentPages *pages, const std::string &name,
                const PrintHooks &hooks, double *readSeconds, std::string *error)
{
    double unused = 0;
    if (readSeconds == nullptr)
        readSeconds = &unused;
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

bool PrintDocument(ModuleJob *job, const std::string &path, const std::string &name,
                   const PageSetup &setup, const PrintHooks &hooks, double *readSeconds,
                   std::string *error)
{
    double unused = 0;
    if (readSeconds == nullptr)
        readSeconds = &unused;
    Clock::time_point start = Clock::now();
    std::unique_ptr<DocumentPages> document = OpenDocument(path, setup, error);
    *readSeconds += Since(start);
    if (!document) {
        *error = name + ": " + *error + " (page " + std::to_string(job->Totals().pages + 1) + ")";
        return false;
    }
    return PrintPages(job, document.get(), name, hooks, readSeconds, error);
}

std::unique_ptr<DocumentPages> TestPageDocument(PaperSize paper)
{
    return std::make_unique<TestPagePages>(paper);
}
