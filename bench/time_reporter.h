// The console reporter of the benchmarks that end with a verdict against a peer. It keeps
// every run's figures and the runs that failed, so that the verdict is drawn only from
// runs that succeeded and a benchmark with a failed run exits non-zero.
//
// Register repetitions without ReportAggregatesOnly: given aggregates, the library hands
// a reporter those alone and drops the failed repetitions without a word. Here runs with
// repetitions are shown by their aggregates, and failed runs are always shown.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const std::string& function = run.run_name.function_name;
      if (run.error_occurred) {
        failed_.emplace(function, run.error_message);
      } else if (!run.aggregate_name.empty()) {
        runs_[function + "_" + run.aggregate_name] = run;
      } else if (run.repetitions > 1) {
        continue;  // its repetitions' aggregates stand for it
      } else {
        runs_[function] = run;
      }
      shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // The real time per iteration of a benchmark (by its function's name): the median of
  // its repetitions or its one run; with `aggregate` ("p90", ...), that aggregate.
  // Nothing when a run of it failed or it did not run; Status() then says so.
  std::optional<double> Time(const std::string& function, const std::string& aggregate = {}) {
    const Run* run = Find(function, aggregate);
    if (!run) return std::nullopt;
    return run->GetAdjustedRealTime();
  }

  // The same for one of its counters ("bytes_per_second").
  std::optional<double> Counter(const std::string& function, const std::string& counter) {
    const Run* run = Find(function, {});
    if (!run) return std::nullopt;
    auto it = run->counters.find(counter);
    if (it == run->counters.end()) {
      missing_.insert(function + " " + counter);
      return std::nullopt;
    }
    return it->second.value;
  }

  // The exit status: 0 when every run succeeded and every figure asked for was there;
  // otherwise 1, after naming the failed runs and the missing figures.
  int Status() const {
    for (const auto& [function, message] : failed_)
      std::printf("FAILED: %s: %s; no goal is judged from it\n", function.c_str(), message.c_str());
    for (const std::string& figure : missing_)
      std::printf("MISSING: no figure for %s; no goal is judged from it\n", figure.c_str());
    return failed_.empty() && missing_.empty() ? 0 : 1;
  }

 private:
  const Run* Find(const std::string& function, const std::string& aggregate) {
    if (failed_.count(function)) return nullptr;
    auto it = runs_.find(function + "_" + (aggregate.empty() ? "median" : aggregate));
    if (it == runs_.end() && aggregate.empty()) it = runs_.find(function);
    if (it != runs_.end()) return &it->second;
    missing_.insert(aggregate.empty() ? function : function + "_" + aggregate);
    return nullptr;
  }

  std::map<std::string, Run> runs_;           // by function, "_<aggregate>" added for aggregates
  std::map<std::string, std::string> failed_;  // function to its first error message
  std::set<std::string> missing_;
};
