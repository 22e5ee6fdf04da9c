// dll_loader.cpp -- the ten entry points, taken from inkband.dll as a driver core takes them
//
// The entry-point tests call OutputOpen ... OutputClose by name.  Here each
// name forwards to the function that GetProcAddress finds in inkband.dll,
// loaded with LoadLibraryW from the test program's own directory, so the tests
// exercise the shipped DLL and no code of the module is linked in.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "inkband/output.h"

namespace {

// The DLL's entry points, in the order of the public header.
struct Entries {
    decltype(&::OutputOpen) open;
    decltype(&::OutputInit) init;
    decltype(&::OutputInitTwo) initTwo;
    decltype(&::OutputInitPart) initPart;
    decltype(&::OutputProduce) produce;
    decltype(&::OutputProduceTwo) produceTwo;
    decltype(&::OutputComplete) complete;
    decltype(&::OutputFlush) flush;
    decltype(&::OutputFormFeed) formFeed;
    decltype(&::OutputClose) close;
};

// Finds one export by its plain name; without it no test can run, so the run ends.
template <typename Fn>
void Resolve(HMODULE dll, const char *name, Fn *&entry)
{
    FARPROC proc = GetProcAddress(dll, name);
    if (proc == nullptr) {
        std::fprintf(stderr, "inkband.dll does not export %s\n", name);
        std::exit(2);
    }
    // GetProcAddress hands back every export as one generic function type.
    entry = reinterpret_cast<Fn *>(reinterpret_cast<void (*)()>(proc));
}

// Loads the DLL and looks up all ten entry points.
Entries Load()
{
    HMODULE dll = LoadLibraryW(L"inkband.dll");
    if (dll == nullptr) {
        std::fprintf(stderr, "cannot load inkband.dll (error %lu)\n", GetLastError());
        std::exit(2);
    }
    Entries e{};
    Resolve(dll, "OutputOpen", e.open);
    Resolve(dll, "OutputInit", e.init);
    Resolve(dll, "OutputInitTwo", e.initTwo);
    Resolve(dll, "OutputInitPart", e.initPart);
    Resolve(dll, "OutputProduce", e.produce);
    Resolve(dll, "OutputProduceTwo", e.produceTwo);
    Resolve(dll, "OutputComplete", e.complete);
    Resolve(dll, "OutputFlush", e.flush);
    Resolve(dll, "OutputFormFeed", e.formFeed);
    Resolve(dll, "OutputClose", e.close);
    return e;
}

// The entry points, loaded on the first call from whichever thread makes it.
const Entries &Dll()
{
    static const Entries entries = Load();
    return entries;
}

}  // namespace

extern "C" {

int16_t OutputOpen(void **jobHandleVar) { return Dll().open(jobHandleVar); }
int16_t OutputInit(void) { return Dll().init(); }
int16_t OutputInitTwo(void **jobHandleVar, const OutputSettings *settings, int32_t modelCode)
{
    return Dll().initTwo(jobHandleVar, settings, modelCode);
}
int16_t OutputInitPart(void **jobHandleVar, const OutputSettings *settings)
{
    return Dll().initPart(jobHandleVar, settings);
}
int16_t OutputProduce(void **jobHandleVar) { return Dll().produce(jobHandleVar); }
int16_t OutputProduceTwo(void **jobHandleVar, const RasterLine *rasterLine, void **listHandleVar)
{
    return Dll().produceTwo(jobHandleVar, rasterLine, listHandleVar);
}
int16_t OutputComplete(void **jobHandleVar) { return Dll().complete(jobHandleVar); }
int16_t OutputFlush(void **jobHandleVar, void **listHandleVar)
{
    return Dll().flush(jobHandleVar, listHandleVar);
}
int16_t OutputFormFeed(void **jobHandleVar, void **replyHandleVar)
{
    return Dll().formFeed(jobHandleVar, replyHandleVar);
}
int16_t OutputClose(void **jobHandleVar) { return Dll().close(jobHandleVar); }

}  // extern "C"
