/*
 * Builds plain-text tables from benchmark records. timing_table groups install records by delay,
 * cold or warm run, and metric. For each implementation it takes the median of the matching values
 * and marks the cell with "!" if any matching record failed. It then adds ratios of the first
 * implementation to each other one, and sizes columns in a second pass over all rows.
 * corruption_table lists, per implementation, whether an error was reported, the valid, corrupt
 * and missing file counts, and up to five corrupt paths.
 */
#include "report.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

namespace bench {
namespace {

// One row kind of the timing table: its label, how to read the value from a record, and its
// decimals, where zero means a rounded, comma-grouped integer.
struct Metric {
  const char* name;
  std::function<double(const InstallRecord&)> value;
  int decimals;
};

// Built on the first call and reused after that; this order is the row order inside each delay and
// run block.
const std::vector<Metric>& metrics() {
  static const std::vector<Metric> list = {
      {"wall s", [](const InstallRecord& r) { return r.wall_seconds; }, 2},
      {"CPU s", [](const InstallRecord& r) { return r.cpu_seconds; }, 2},
      {"peak RSS MiB", [](const InstallRecord& r) { return r.peak_rss_mib; }, 1},
      {"requests", [](const InstallRecord& r) { return static_cast<double>(r.server.requests); }, 0},
      {"connections", [](const InstallRecord& r) { return static_cast<double>(r.server.connections); }, 0},
  };
  return list;
}

std::string format_value(double v, int decimals) {
  // Adding 0.5 before the cast rounds to the nearest integer, so 1234.6 becomes "1,235".
  if (decimals == 0) return grouped(static_cast<std::uint64_t>(v + 0.5));
  return fmt::format("{:.{}f}", v, decimals);
}

// A string already at or past the width comes back unchanged, so long cells widen the line rather
// than being cut.
std::string pad_left(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
std::string pad_right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

// A comma goes before each digit whose count of remaining digits is a multiple of three: for
// 1234567 (seven digits) that is before index 1 (six left) and index 4 (three left), giving
// "1,234,567".
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Taken by value so sorting leaves the caller's vector alone; an even count averages the middle
// pair, so {4,1,3,2} gives (2+3)/2 = 2.5, and empty input gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string timing_table(const TableInput& in) {
  std::vector<std::string> header = {"delay", "run", "metric"};
  for (const auto& impl : in.impls) header.push_back(impl);
  // Ratio columns are impls[0] divided by each other implementation, so a value above 1 means the
  // first one measured more.
  for (std::size_t i = 1; i < in.impls.size(); ++i) header.push_back(in.impls[0] + "/" + in.impls[i]);

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> notes;
  for (int delay : in.delays) {
    for (bool warm : {false, true}) {
      for (const auto& metric : metrics()) {
        std::vector<std::string> row = {fmt::format("{} ms", delay), warm ? "warm" : "cold", metric.name};
        std::vector<double> med;
        for (const auto& impl : in.impls) {
          std::vector<double> values;
          bool failed = false;
          for (const auto& r : in.records) {
            if (r.impl != impl || r.delay_ms != delay || r.warm != warm) continue;
            values.push_back(metric.value(r));
            failed = failed || !r.ok;
          }
          const double m = median(values);
          med.push_back(m);
          // Shows "-" when no record matched; failed records still count toward the median and
          // only add the "!".
          row.push_back(values.empty() ? "-" : format_value(m, metric.decimals) + (failed ? "!" : ""));
        }
        for (std::size_t i = 1; i < in.impls.size(); ++i) {
          // A median of 0, from no records or all zeros, prints "-" instead of dividing by zero.
          row.push_back(med[i] > 0 ? fmt::format("{:.2f}", med[0] / med[i]) : "-");
        }
        rows.push_back(std::move(row));
      }
    }
  }

  // Widths start at the header lengths; every row has the header's cell count: three labels, one
  // per implementation, one per ratio.
  std::vector<std::size_t> width(header.size(), 0);
  for (std::size_t c = 0; c < header.size(); ++c) width[c] = header[c].size();
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string out;
  auto emit = [&](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The delay, run and metric columns are left-aligned; the value columns are right-aligned.
      out += c < 3 ? pad_right(row[c], width[c]) : pad_left(row[c], width[c]);
      out += c + 1 < row.size() ? "  " : "\n";
    }
  };
  emit(header);
  std::string rule;
  for (std::size_t c = 0; c < width.size(); ++c) rule += std::string(width[c], '-') + (c + 1 < width.size() ? "  " : "\n");
  out += rule;
  std::string last_group;
  for (const auto& row : rows) {
    // A blank line opens each new delay and run block; last_group starts empty, so none comes
    // before the first row.
    const std::string group = row[0] + row[1];
    if (!last_group.empty() && group != last_group) out += "\n";
    last_group = group;
    emit(row);
  }
  return out;
}

std::string corruption_table(const std::vector<CorruptionRecord>& records, const std::string& corrupted_files) {
  std::string out = fmt::format("Corruption run (0 ms, one byte flipped on every request of: {})\n", corrupted_files);
  std::vector<std::vector<std::string>> rows = {{"impl", "error reported", "valid", "corrupt", "missing", "error"}};
  for (const auto& r : records) {
    std::string error = r.install.error;
    // Long errors become 107 characters plus "...", exactly 110 wide.
    if (error.size() > 110) error = error.substr(0, 107) + "...";
    rows.push_back({r.install.impl, r.install.ok ? "no" : "yes", grouped(static_cast<std::uint64_t>(r.disk.valid)),
                    grouped(static_cast<std::uint64_t>(r.disk.corrupt)),
                    grouped(static_cast<std::uint64_t>(r.disk.missing)), error.empty() ? "-" : error});
  }
  // rows[0] is the header, and the dashed rule is written right after it.
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    for (std::size_t c = 0; c < row.size(); ++c) {
      const bool numeric = c >= 2 && c <= 4;
      out += numeric ? pad_left(row[c], width[c]) : pad_right(row[c], width[c]);
      out += c + 1 < row.size() ? "  " : "\n";
    }
    if (i == 0) {
      for (std::size_t c = 0; c < width.size(); ++c) out += std::string(width[c], '-') + (c + 1 < width.size() ? "  " : "\n");
    }
  }
  // Up to five corrupt paths per implementation are listed; the rest are only counted.
  constexpr std::size_t kListed = 5;
  for (const auto& r : records) {
    const auto& paths = r.disk.corrupt_paths;
    for (std::size_t i = 0; i < paths.size() && i < kListed; ++i) {
      out += fmt::format("  {} left wrong content at {}\n", r.install.impl, paths[i]);
    }
    if (paths.size() > kListed) out += fmt::format("  {} ... and at {} more paths\n", r.install.impl, paths.size() - kListed);
  }
  return out;
}

}  // namespace bench
