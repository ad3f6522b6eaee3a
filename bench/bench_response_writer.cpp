// Response writing and request reading through the path functions. The cost
// per device element must stay flat from 512 to 8192 devices: compare the
// "per_element" counter (seconds per device) between the sizes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "frame/utils.h"
#include "frame/xmlparser.h"

namespace {

// Six values per device, as the device list writers of the responses do; 0
// when every one was written.
int writeDevice(int i) {
    // The id takes the form "(00" + i%100 + ")LD" + i, so i=1234 gives "(0034)LD1234" and i=5
    // gives "(005)LD5"; the same id is used for @id, @key and Name.
    const std::string id = "(00" + std::to_string(i % 100) + ")LD" + std::to_string(i);
    int failed = 0;
    // The results are OR'ed together, so any non-zero return from the six writes survives into the
    // returned value.
    failed |= setXmlValue(
        getXMLPath("/Response/ReplicatedDevices/TargetDevices/TargetDevice[%d]/@id", i), id);
    failed |= setXmlValue(
        getXMLPath("/Response/ReplicatedDevices/TargetDevices/TargetDevice[%d]/@key", i), id);
    failed |= setXmlValue(
        getXMLPath("/Response/ReplicatedDevices/TargetDevices/TargetDevice[%d]/@state", i),
        "read-write");
    failed |= setXmlValue(
        getXMLPath("/Response/ReplicatedDevices/TargetDevices/TargetDevice[%d]/Name", i), id);
    failed |= setXmlValue(
        getXMLPath("/Response/ReplicatedDevices/TargetDevices/TargetDevice[%d]/Identity/"
                   "Lun[%d]/@initiatorGroupId",
                   i, 0),
        "LDSET01");
    failed |= setXmlValue(
        getXMLPath("/Response/ReplicatedDevices/TargetDevices/TargetDevice[%d]/Identity/Lun[%d]", i,
                   0),
        std::to_string(i % 256));
    return failed;
}

// The per_element value is devices times iterations divided by elapsed seconds, then inverted: 10
// iterations of 8192 devices in 2 s is 40960 per second, or about 24.4 µs per device.
void setPerElementCounters(benchmark::State& state, int devices) {
    state.SetItemsProcessed(state.iterations() * devices);
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(devices),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WriteDevices(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Building and loading the document is kept out of the timed part, so only the device
        // writes are measured.
        state.PauseTiming();
        auto doc = std::make_unique<CXmlDocumentWrapper>();
        if (!doc->LoadXML(emptyResponseTemplate())) {
            state.SkipWithError("the response template did not load");
            break;
        }
        g_outputDoc = doc.get();
        state.ResumeTiming();

        int failed = 0;
        for (int i = 0; i < devices; ++i) failed |= writeDevice(i);
        if (failed != 0) {
            // The global is cleared before break because leaving the loop destroys doc, and the
            // global would otherwise point at freed memory.
            g_outputDoc = nullptr;
            state.SkipWithError("a device value was not written");
            break;
        }

        // Teardown is untimed; g_outputDoc is cleared before doc.reset() so it never points at a
        // destroyed document.
        state.PauseTiming();
        g_outputDoc = nullptr;
        doc.reset();
        state.ResumeTiming();
    }
    setPerElementCounters(state, devices);
}
// The sizes span a factor of 16, so a flat per_element across them means the cost grows linearly
// with the number of devices.
BENCHMARK(BM_WriteDevices)->Arg(512)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);

void BM_ReadRequestDevices(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    // The request text is built and loaded once, outside the timed loop, so each iteration
    // measures only the reads.
    std::string text = "<Command xmlns=\"urn:request\"><Devices>";
    for (int i = 0; i < devices; ++i) {
        text += "<TargetDevice key=\"(0001)LD" + std::to_string(i) + "\"/>";
    }
    text += "</Devices></Command>";
    CXmlDocumentWrapper doc;
    if (!doc.LoadXML(text)) {
        state.SkipWithError("the request did not load");
        return;
    }
    g_inputDoc = &doc;
    for (auto _ : state) {
        // A list is read position by position until the first empty value.
        for (int i = 0;; ++i) {
            const std::string key =
                getXmlValue(getXMLPath("/Command/Devices/TargetDevice[%d]/@key", i));
            if (key.empty()) break;
            // Without this the key read could be optimized away, and the timed loop would no
            // longer measure the lookups.
            benchmark::DoNotOptimize(key.data());
        }
    }
    // The global is reset before the stack document doc goes out of scope.
    g_inputDoc = nullptr;
    setPerElementCounters(state, devices);
}
BENCHMARK(BM_ReadRequestDevices)->Arg(512)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
