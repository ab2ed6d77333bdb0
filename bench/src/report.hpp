#pragma once
// What one install did, medians over runs and the printed tables.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server.hpp"

namespace bench {

struct InstallRecord {
  std::string impl;  // "ours", "base", "mclc", "mclc-best", "xmcl", "xmcl-best"
  std::string settings;  // what the driver gave the library, in words
  int delay_ms = 0;
  bool warm = false;
  bool ok = false;
  bool driver_failed = false;  // the driver itself broke, timed out or printed no report
  std::string error;
  double wall_seconds = 0;     // the install call, as the driver timed it
  double cpu_seconds = 0;      // whole driver process
  double peak_rss_mib = 0;
  ServerStats server;
  // Ours only: what the progress callback saw.
  std::uint64_t started = 0, finished = 0, skipped_verified = 0, skipped_unverified = 0;
  std::vector<std::string> verified_labels;
  std::string event_sequence;  // SHA-1 of every event in order; empty when the driver has none
  // Ours and base: every file below the game folder after the install, with its SHA-1.
  std::vector<std::string> files;
  std::string log_file;
};

struct DiskCheck {
  int valid = 0;
  int corrupt = 0;
  int missing = 0;
  std::vector<std::string> corrupt_paths;
};

struct CorruptionRecord {
  InstallRecord install;
  DiskCheck disk;
};

double median(std::vector<double> values);

struct TableInput {
  std::vector<std::string> impls;   // "ours" first
  std::vector<int> delays;
  std::vector<InstallRecord> records;
};

// One row per delay, cold/warm and metric; one column per implementation plus ours/peer.
std::string timing_table(const TableInput& input);

std::string corruption_table(const std::vector<CorruptionRecord>& records, const std::string& corrupted_files);

// "1,234"
std::string grouped(std::uint64_t n);

}  // namespace bench
