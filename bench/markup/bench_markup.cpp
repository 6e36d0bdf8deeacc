// CMarkup against the XML parsers users pick today, on the same inputs in the
// same run: parse throughput, navigation over the root's children, and
// building and writing out a 100,000-element document. Then CMarkup alone on
// ill-formed texts that its repair must take in linear time.
//
//   bench_markup --inputs=DIR [--realworld=FILE] [Google Benchmark flags]
//
// DIR holds realistic.xml and tiny.xml from make_inputs.py; FILE is a real
// XML file of the machine (by default the shared MIME database).
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <torvane/Markup.h>

#include "Peers.h"

#ifdef BENCH_HAVE_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef BENCH_HAVE_TINYXML2
#include <tinyxml2.h>
#endif

namespace
{

struct Input {
    std::string label; // a, b or c
    std::string path;
    std::string text;
    const char* childName; // the root's children visited by navigation
    const char* attribName; // and the attribute read from each
};

std::vector<Input> g_inputs;

// --- parsing -----------------------------------------------------------------

void BM_Parse(benchmark::State& state, const Input* input, const bench::Parser* parser)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parser->parse(input->text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input->text.size()));
}

// --- repairing ill-formed markup --------------------------------------------------
//
// Texts that keep the repair busy: start tags that never end (each closed as
// unended when the text ends), and start tags mixed with end tags that close
// nothing (each searched for among all open tags). The time per byte must not
// grow with the size.

std::string RepeatToSize(const char* piece, size_t size)
{
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size)
        text += piece;
    return text;
}

struct IllFormedInput {
    std::string text;
};
std::vector<IllFormedInput> g_illFormed;

void BM_Repair(benchmark::State& state, const IllFormedInput* input)
{
    for (auto _ : state) {
        CMarkup doc;
        benchmark::DoNotOptimize(doc.SetDoc(input->text.c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input->text.size()));
}

// --- navigation: every child of the root by name, one attribute read ----------

void BM_NavigateMarkup(benchmark::State& state, const Input* input)
{
    CMarkup doc;
    doc.SetDoc(input->text.c_str());
    size_t visited = 0;
    size_t children = 0;
    for (auto _ : state) {
        size_t total = 0;
        doc.ResetPos();
        doc.FindElem();
        doc.IntoElem();
        visited = 0;
        while (doc.FindElem(input->childName)) {
            total += static_cast<size_t>(doc.GetAttrib(input->attribName).GetLength());
            ++visited;
        }
        benchmark::DoNotOptimize(total);
    }
    doc.ResetPos();
    doc.FindElem();
    doc.IntoElem();
    while (doc.FindElem())
        ++children;
    state.counters["children"] = static_cast<double>(children);
    state.counters["visited"] = static_cast<double>(visited);
}

#ifdef BENCH_HAVE_PUGIXML
void BM_NavigatePugi(benchmark::State& state, const Input* input)
{
    pugi::xml_document doc;
    doc.load_buffer(input->text.data(), input->text.size());
    const pugi::xml_node root = doc.document_element();
    size_t visited = 0;
    for (auto _ : state) {
        size_t total = 0;
        visited = 0;
        for (pugi::xml_node n = root.child(input->childName); n; n = n.next_sibling(input->childName)) {
            total += strlen(n.attribute(input->attribName).value());
            ++visited;
        }
        benchmark::DoNotOptimize(total);
    }
    size_t children = 0;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
        children += n.type() == pugi::node_element;
    state.counters["children"] = static_cast<double>(children);
    state.counters["visited"] = static_cast<double>(visited);
}
#endif

#ifdef BENCH_HAVE_TINYXML2
void BM_NavigateTiny(benchmark::State& state, const Input* input)
{
    tinyxml2::XMLDocument doc;
    doc.Parse(input->text.data(), input->text.size());
    const tinyxml2::XMLElement* root = doc.RootElement();
    size_t visited = 0;
    for (auto _ : state) {
        size_t total = 0;
        visited = 0;
        for (const tinyxml2::XMLElement* e = root->FirstChildElement(input->childName); e;
             e = e->NextSiblingElement(input->childName)) {
            const char* value = e->Attribute(input->attribName);
            total += value ? strlen(value) : 0;
            ++visited;
        }
        benchmark::DoNotOptimize(total);
    }
    size_t children = 0;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        ++children;
    state.counters["children"] = static_cast<double>(children);
    state.counters["visited"] = static_cast<double>(visited);
}
#endif

// --- building 100,000 elements and writing the text -----------------------------

constexpr int kBuildCount = 100000;
const char* const kBuildValue = "value a<b&c";

void BM_BuildMarkup(benchmark::State& state)
{
    size_t length = 0;
    for (auto _ : state) {
        CMarkup doc;
        doc.AddElem("catalog");
        for (int i = 0; i < kBuildCount; ++i) {
            doc.AddChildElem("item", kBuildValue);
            doc.AddChildAttrib("id", i);
        }
        const CString text = doc.GetDoc();
        length = static_cast<size_t>(text.GetLength());
        benchmark::DoNotOptimize(text.GetString());
    }
    state.counters["elements"] = kBuildCount;
    state.counters["bytes"] = static_cast<double>(length);
}

#ifdef BENCH_HAVE_PUGIXML
void BM_BuildPugi(benchmark::State& state)
{
    size_t length = 0;
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("catalog");
        for (int i = 0; i < kBuildCount; ++i) {
            pugi::xml_node item = root.append_child("item");
            item.append_attribute("id") = i;
            item.text().set(kBuildValue);
        }
        struct Writer : pugi::xml_writer {
            std::string text;
            void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
        } writer;
        doc.save(writer, "", pugi::format_raw);
        length = writer.text.size();
        benchmark::DoNotOptimize(writer.text.data());
    }
    state.counters["elements"] = kBuildCount;
    state.counters["bytes"] = static_cast<double>(length);
}
#endif

#ifdef BENCH_HAVE_TINYXML2
void BM_BuildTiny(benchmark::State& state)
{
    size_t length = 0;
    for (auto _ : state) {
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* root = doc.NewElement("catalog");
        doc.InsertEndChild(root);
        for (int i = 0; i < kBuildCount; ++i) {
            tinyxml2::XMLElement* item = doc.NewElement("item");
            item->SetAttribute("id", i);
            item->SetText(kBuildValue);
            root->InsertEndChild(item);
        }
        tinyxml2::XMLPrinter printer(nullptr, true);
        doc.Print(&printer);
        length = static_cast<size_t>(printer.CStrSize());
        benchmark::DoNotOptimize(printer.CStr());
    }
    state.counters["elements"] = kBuildCount;
    state.counters["bytes"] = static_cast<double>(length);
}
#endif

double Min(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

// Medians come with the range of the repetitions.
benchmark::internal::Benchmark* WithRange(benchmark::internal::Benchmark* b)
{
    return b->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
}

bool StartsWith(const char* arg, const char* prefix, std::string& value)
{
    const size_t n = strlen(prefix);
    if (strncmp(arg, prefix, n) != 0)
        return false;
    value = arg + n;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = ".";
    std::string realWorld = "/usr/share/mime/packages/freedesktop.org.xml";
    std::vector<char*> rest;
    for (int a = 0; a < argc; ++a) {
        std::string value;
        if (StartsWith(argv[a], "--inputs=", value))
            folder = value;
        else if (StartsWith(argv[a], "--realworld=", value))
            realWorld = value;
        else
            rest.push_back(argv[a]);
    }
    const Input wanted[] = {
        { "a", folder + "/realistic.xml", "", "record", "id" },
        { "b", folder + "/tiny.xml", "", "e", "k" },
        { "c", realWorld, "", "mime-type", "type" },
    };
    for (const Input& input : wanted) {
        Input loaded = input;
        if (!bench::ReadInput(loaded.path, loaded.text)) {
            fprintf(stderr, "cannot read %s: left out\n", loaded.path.c_str());
            continue;
        }
        g_inputs.push_back(loaded);
    }
    g_inputs.shrink_to_fit();

    // Every parser must read the whole of every input: the element counts of
    // all trees agree, or the comparison would flatter the one that stopped.
    for (const Input& input : g_inputs) {
        fprintf(stderr, "(%s) %s, %zu bytes; elements:", input.label.c_str(), input.path.c_str(), input.text.size());
        for (const bench::Parser& parser : bench::Parsers())
            if (strcmp(parser.name, "memchr") != 0)
                fprintf(stderr, " %s %zu", parser.name, parser.countElements(input.text));
        fprintf(stderr, "\n");
    }

    for (const Input& input : g_inputs)
        for (const bench::Parser& parser : bench::Parsers())
            WithRange(benchmark::RegisterBenchmark(
                ("Parse/" + input.label + "/" + parser.name).c_str(), BM_Parse, &input, &parser)
                          ->Unit(benchmark::kMillisecond));
    for (const Input& input : g_inputs) {
        WithRange(
            benchmark::RegisterBenchmark(("Navigate/" + input.label + "/CMarkup").c_str(), BM_NavigateMarkup, &input)
                ->Unit(benchmark::kMicrosecond));
#ifdef BENCH_HAVE_PUGIXML
        WithRange(
            benchmark::RegisterBenchmark(("Navigate/" + input.label + "/pugixml").c_str(), BM_NavigatePugi, &input)
                ->Unit(benchmark::kMicrosecond));
#endif
#ifdef BENCH_HAVE_TINYXML2
        WithRange(
            benchmark::RegisterBenchmark(("Navigate/" + input.label + "/tinyxml2").c_str(), BM_NavigateTiny, &input)
                ->Unit(benchmark::kMicrosecond));
#endif
    }
    WithRange(benchmark::RegisterBenchmark("Build/CMarkup", BM_BuildMarkup))->Unit(benchmark::kMillisecond);
    // Made here, the same bytes every run: «<a>» repeated, and «<a><b></c>»
    // repeated, at 4 MiB and at twice that (smaller texts fit the caches,
    // which flatters the first size).
    const struct {
        const char* kind;
        const char* piece;
    } repairs[] = { { "unended", "<a>" }, { "lone", "<a><b></c>" } };
    g_illFormed.reserve(4);
    for (const auto& repair : repairs) {
        for (const size_t megabytes : { 4, 8 }) {
            g_illFormed.push_back({ RepeatToSize(repair.piece, megabytes << 20) });
            WithRange(benchmark::RegisterBenchmark(
                ("Repair/" + std::string(repair.kind) + "/" + std::to_string(megabytes) + "MB").c_str(), BM_Repair,
                &g_illFormed.back())
                          ->Unit(benchmark::kMillisecond));
        }
    }
#ifdef BENCH_HAVE_PUGIXML
    WithRange(benchmark::RegisterBenchmark("Build/pugixml", BM_BuildPugi))->Unit(benchmark::kMillisecond);
#endif
#ifdef BENCH_HAVE_TINYXML2
    WithRange(benchmark::RegisterBenchmark("Build/tinyxml2", BM_BuildTiny))->Unit(benchmark::kMillisecond);
#endif

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
