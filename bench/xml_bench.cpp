// The XML library against expat (streaming), pugixml and tinyxml2 (trees, writing), on
// corpora generated into a temporary folder at start: a config-like file of `add`
// elements, Cyrillic UTF-8 text with entities, and one large text node. Ends with the
// throughput ratios and the memory a loaded tree takes.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <tinyxml2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "xml/xml_load.h"
#include "xml/xml_parser.h"
#include "xml/xml_writer.h"

#include "bench/time_reporter.h"

namespace {

// A named document held whole in memory; benchmarks get a pointer to one, and its name forms the
// middle part of their registered names.
struct Corpus {
  std::string name;
  std::string text;
};

// Appends one `add` line at a time until the text reaches size, so the result ends slightly over
// size plus the closing tags. Line i holds setting i % 7 of section i / 7 and file i % 13: i = 15
// gives Section00002.Setting1 and file2.dat.
std::string MakeConfig(size_t size) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n  <appSettings>\n";
  char line[256];
  for (int i = 0; s.size() < size; ++i) {
    // The doubled backslashes in the literal become single backslashes in the attribute value.
    std::snprintf(line, sizeof line,
                  "    <add key=\"Section%05d.Setting%d\" value=\"C:\\Program Files\\Quentrix\\Data\\%05d\\file%d.dat\" />\n",
                  i / 7, i % 7, i, i % 13);
    s += line;
  }
  return s + "  </appSettings>\n</configuration>\n";
}

std::string MakeCyrillic(size_t size) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<doc>\n";
  // The same UTF-8 text carries named, decimal and hexadecimal character references, and each p
  // element repeats it three times.
  const std::string words =
      "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 \xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 "
      "\xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 \xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA &amp; "
      "\xD0\xB2\xD1\x8B\xD0\xBF\xD0\xB5\xD0\xB9 \xD1\x87\xD0\xB0\xD1\x8E &lt;&#1025;&gt; &#x416;&quot;";
  // Each p carries its index as attribute n, so no two elements are alike.
  for (int i = 0; s.size() < size; ++i)
    s += "  <p n=\"" + std::to_string(i) + "\">" + words + " " + words + " " + words + "</p>\n";
  return s + "</doc>\n";
}

// One element holding a single text node of about size bytes, built by repeating the same line.
std::string MakeBigText(size_t size) {
  std::string s = "<doc><text>";
  const std::string line = "The quick brown fox jumps over the lazy dog; 0123456789 and so on.\n";
  while (s.size() < size) s += line;
  return s + "</text></doc>\n";
}

// Filled before any benchmark is registered and never changed afterwards, since each registration
// keeps a pointer into this vector that a reallocation would leave dangling.
std::vector<Corpus> g_corpora;

// Files first, as a document would come; then read back whole.
void GenerateCorpora() {
  // The process id in the folder name keeps two runs at the same time from sharing files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("trovax-xml-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::pair<const char*, std::string> made[] = {
      {"config", MakeConfig(10 << 20)}, {"cyrillic", MakeCyrillic(10 << 20)}, {"big_text", MakeBigText(20 << 20)}};
  for (const auto& [name, text] : made) {
    std::filesystem::path file = dir / (std::string(name) + ".xml");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the next line reads it back.
    std::ofstream(file, std::ios::binary) << text;
    std::ifstream in(file, std::ios::binary);
    g_corpora.push_back({name, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::filesystem::remove_all(dir);
}

// Streaming: the parser with handlers that do nothing, fed in 64 KB pieces.
void StreamTrovax(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    // A fresh parser on each iteration, so its setup and teardown are timed with the parsing.
    CXmlParser parser;
    if (parser.Init() != 0) state.SkipWithError("init");
    const auto* p = reinterpret_cast<const unsigned char*>(c->text.data());
    for (size_t at = 0; at < c->text.size(); at += 65536) {
      // The last piece takes what is left: a 65537-byte text is fed as 65536 bytes, then 1.
      int n = static_cast<int>(std::min<size_t>(65536, c->text.size() - at));
      if (parser.Feed(p + at, n) != 0) state.SkipWithError("feed");
    }
    if (parser.Finish() != 0) state.SkipWithError("finish");
  }
  // Bytes are the input size times the iterations; the library turns this into the
  // bytes_per_second counter that main's ratios read.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->text.size()));
}

// Empty handlers, so expat does the same do-nothing work per event as the parser above.
void XMLCALL ExpatStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ExpatEnd(void*, const XML_Char*) {}
void XMLCALL ExpatText(void*, const XML_Char*, int) {}

void StreamExpat(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
    XML_SetCharacterDataHandler(parser, ExpatText);
    for (size_t at = 0; at < c->text.size(); at += 65536) {
      int n = static_cast<int>(std::min<size_t>(65536, c->text.size() - at));
      if (XML_Parse(parser, c->text.data() + at, n, 0) != XML_STATUS_OK) state.SkipWithError("expat");
    }
    // The final call, with no data and the last flag set, lets expat report a document that ends
    // incomplete.
    if (XML_Parse(parser, nullptr, 0, 1) != XML_STATUS_OK) state.SkipWithError("expat end");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->text.size()));
}

void TreeTrovax(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    // Declared inside the loop, so the tree is built and destroyed within each timed iteration, as
    // for pugixml and tinyxml2.
    CXmlNode root;
    if (XmlParseBuffer(reinterpret_cast<const unsigned char*>(c->text.data()), static_cast<int>(c->text.size()),
                       "utf-8", &root, 0, nullptr) != 0)
      state.SkipWithError("parse");
    // Keeps the result observed, so the compiler cannot drop the parse as unused.
    benchmark::DoNotOptimize(root.GetFirstChild());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->text.size()));
}

void TreePugixml(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(c->text.data(), c->text.size())) state.SkipWithError("pugixml");
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->text.size()));
}

void TreeTinyxml2(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(c->text.data(), c->text.size()) != tinyxml2::XML_SUCCESS) state.SkipWithError("tinyxml2");
    benchmark::DoNotOptimize(doc.FirstChild());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->text.size()));
}

// Opened once and shared by every writer; the output goes nowhere, so the disk does not enter the
// timings.
FILE* DevNull() {
  static FILE* f = std::fopen("/dev/null", "w");
  return f;
}

void WriteTrovax(benchmark::State& state, const Corpus* c) {
  // Parsed once before the timed loop, so only the serialization is measured.
  CXmlNode root;
  if (XmlParseBuffer(reinterpret_cast<const unsigned char*>(c->text.data()), static_cast<int>(c->text.size()),
                     "utf-8", &root, 0, nullptr) != 0)
    state.SkipWithError("parse");
  for (auto _ : state)
    if (XmlWriteStream(DevNull(), &root, 0, 0) != 0) state.SkipWithError("write");
  // Counted against the input document's size, not the written output, so the writers are compared
  // per source byte.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->text.size()));
}

void WritePugixml(benchmark::State& state, const Corpus* c) {
  pugi::xml_document doc;
  doc.load_buffer(c->text.data(), c->text.size());
  pugi::xml_writer_file writer(DevNull());
  for (auto _ : state) doc.save(writer, "\t", pugi::format_default | pugi::format_no_declaration);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->text.size()));
}

void WriteTinyxml2(benchmark::State& state, const Corpus* c) {
  tinyxml2::XMLDocument doc;
  doc.Parse(c->text.data(), c->text.size());
  for (auto _ : state) {
    // A new printer on each pass, its construction counted in the timing.
    tinyxml2::XMLPrinter printer(DevNull());
    doc.Print(&printer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->text.size()));
}

// glibc's figures: uordblks counts bytes allocated in the arenas and hblkhd the bytes in
// separately mapped blocks, which large allocations get, so both are needed.
size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Reads the VmHWM line, e.g. "VmHWM:   51200 kB": stoul skips the spaces after the six-character
// prefix and stops at " kB", giving 51200. Returns 0 when no such line is found.
size_t PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// Parses the VmRSS line the same way, giving the current resident size in kB.
size_t RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

void ReportMemory() {
  std::printf("\nMemory of a loaded tree (heap in use after loading; peak resident growth while loading)\n");
  for (const Corpus& c : g_corpora) {
    // Returns freed memory to the system first, so the baseline is not inflated by the previous
    // corpus.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
    // Taken right after the reset, so the peak growth is counted from here.
    size_t rssBefore = RssKb();
    size_t heapBefore = HeapInUse();
    {
      CXmlNode root;
      (void)XmlParseBuffer(reinterpret_cast<const unsigned char*>(c.text.data()), static_cast<int>(c.text.size()),
                           "utf-8", &root, 0, nullptr);
      // Measured while root is still alive, before the tree is freed at the end of this block; a
      // 10 MB document whose tree takes 30 MB shows 3.00x.
      size_t heap = HeapInUse() - heapBefore;
      size_t peak = (PeakRssKb() - rssBefore) * 1024;
      std::printf("  %-9s document %6.1f MB  tree %6.1f MB (%.2fx)  peak %6.1f MB (%.2fx)\n", c.name.c_str(),
                  c.text.size() / 1048576.0, heap / 1048576.0, static_cast<double>(heap) / c.text.size(),
                  peak / 1048576.0, static_cast<double>(peak) / c.text.size());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before registration, which takes names and pointers from the corpora.
  GenerateCorpora();
  for (const Corpus& c : g_corpora) {
    benchmark::RegisterBenchmark(("stream/" + c.name + "/trovax").c_str(), StreamTrovax, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("stream/" + c.name + "/expat").c_str(), StreamExpat, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("tree/" + c.name + "/trovax").c_str(), TreeTrovax, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("tree/" + c.name + "/pugixml").c_str(), TreePugixml, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("tree/" + c.name + "/tinyxml2").c_str(), TreeTinyxml2, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("write/" + c.name + "/trovax").c_str(), WriteTrovax, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("write/" + c.name + "/pugixml").c_str(), WritePugixml, &c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("write/" + c.name + "/tinyxml2").c_str(), WriteTinyxml2, &c)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The reporter keeps its runs after the library shuts down, so the ratios below can still read
  // them.
  benchmark::Shutdown();

  std::printf("\nThroughput ratios (this library / peer; goals: stream/expat >= 0.5, tree/tinyxml2 >= 1.0)\n");
  // A ratio whose figures are missing shows as "-".
  auto ratio = [&](const std::string& a, const std::string& b) {
    std::optional<double> x = reporter.Counter(a, "bytes_per_second");
    std::optional<double> y = reporter.Counter(b, "bytes_per_second");
    char text[16] = "   -";
    // A zero peer figure would divide by zero, so it shows "-" as well.
    if (x && y && *y > 0) std::snprintf(text, sizeof text, "%.2f", *x / *y);
    return std::string(text);
  };
  for (const Corpus& c : g_corpora) {
    std::printf("  %-9s stream/expat %s  tree/pugixml %s  tree/tinyxml2 %s  write/pugixml %s  write/tinyxml2 %s\n",
                c.name.c_str(), ratio("stream/" + c.name + "/trovax", "stream/" + c.name + "/expat").c_str(),
                ratio("tree/" + c.name + "/trovax", "tree/" + c.name + "/pugixml").c_str(),
                ratio("tree/" + c.name + "/trovax", "tree/" + c.name + "/tinyxml2").c_str(),
                ratio("write/" + c.name + "/trovax", "write/" + c.name + "/pugixml").c_str(),
                ratio("write/" + c.name + "/trovax", "write/" + c.name + "/tinyxml2").c_str());
  }
  // Run after all benchmarks, so its allocations and peak resets cannot touch their timings.
  ReportMemory();
  // The status also counts throughput figures that Counter found missing.
  return reporter.Status();
}
