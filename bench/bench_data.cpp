/*
 * Builds the input data for the benchmarks from an index or a fixed seed, so a repeated run
 * measures the same content. GeneratedPhone is the common source: entry i carries the same number
 * in the user file, the index, the validated log, the caller list and the bad list. The writers
 * replace what is at the path, gather bytes in memory to keep stream writes few, and throw if the
 * stream has failed. The INI and screen builders touch no file and return their text. They share
 * no state, so the calls can come in any order.
 */
#include "bench_data.h"

#include "host/user_record.h"
#include "logs/log_files.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"
#include "support/user_file_builder.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace vtvr::bench {

namespace {

// Pads with leading zeros up to width; a value with more digits keeps them all, so the callers
// bound theirs with a modulo where the width must hold.
std::string Number(std::size_t value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one test covers both the open
  // and the write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A small linear congruential generator: the same screens on every run.
struct Lcg {
  std::uint32_t state = 12345;
  std::uint32_t Next(std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    // The low bits of a generator modulo 2^32 repeat after short periods, so they are shifted out
    // before the modulo. The result is 0 to bound - 1, and bound must not be 0.
    return (state >> 8) % bound;
  }
};

}  // namespace

// Index 1234567 gives 301-223-4567. The numbers are distinct below 700,000,000, where the area
// code wraps. The middle group stays within 200 to 299, so kAbsentPhone with its 199 can't come
// up.
std::string GeneratedPhone(std::size_t i) {
  return Number(300 + i / 1000000 % 700, 3) + "-" + Number(200 + i / 10000 % 100, 3) + "-" +
         Number(i % 10000, 4);
}

void WriteUserFile(const std::string& path, std::size_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  chunk.reserve(UserRecord::kSize * 4096);
  for (std::size_t i = 0; i < count; ++i) {
    test::UserFields user;
    user.name = "CALLER " + std::to_string(i);
    user.phone = GeneratedPhone(i);
    user.level = static_cast<std::int16_t>(20 + i % 50);
    auto bytes = test::UserRecordBytes(user, static_cast<std::uint8_t>(i % 251 + 1));
    chunk.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Reached after 4096 records; the write after the loop takes the remainder.
    if (chunk.size() >= UserRecord::kSize * 4096) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  // The stream stays failed once a write fails, so testing it here catches an earlier block too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteIndexFile(const std::string& path, std::size_t count) {
  std::string bytes;
  bytes.reserve(count * kIndexEntrySize);
  for (std::size_t i = 0; i < count; ++i) {
    IndexEntryBytes entry = EncodeIndexEntry(GeneratedPhone(i));
    bytes.append(reinterpret_cast<const char*>(entry.data()), entry.size());
  }
  WriteAll(path, bytes);
}

namespace {

// Writes what `line` appends for i = 0 .. count-1, in blocks of about 1 MiB.
template <typename Line>
void WriteInBlocks(const std::string& path, std::string head, std::size_t count, Line line) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The heading starts the first block, so it precedes the first line and is written even when
  // count is 0.
  std::string block = std::move(head);
  for (std::size_t i = 0; i < count; ++i) {
    line(block, i);
    if (block.size() >= (1u << 20)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void WriteValidatedLog(const std::string& path, std::size_t count) {
  // Index 100000 gives 03:46:40 on 02-06-26. Month and day step separately, so the dates do not
  // run in order, but a day of at most 28 exists in every month.
  WriteInBlocks(path, std::string(kPhoneLogHeading) + "\r\nValidated\r\n", count, [](std::string& b, std::size_t i) {
    b += GeneratedPhone(i);
    b += " at ";
    b += Number(i / 3600 % 24, 2) + ":" + Number(i / 60 % 60, 2) + ":" + Number(i % 60, 2);
    b += " on ";
    b += Number(i / 86400 % 12 + 1, 2) + "-" + Number(i / 3000 % 28 + 1, 2) + "-26 : CALLER ";
    b += std::to_string(i) + " #" + std::to_string(i + 1) + "\r\n";
  });
}

void WriteCallerList(const std::string& path, std::size_t count, std::int32_t day) {
  WriteInBlocks(path, "", count, [day](std::string& b, std::size_t i) {
    CallerListRecord r;
    r.Name = CallerListName("CALLER " + std::to_string(i), static_cast<std::int32_t>(i));
    r.Phone = GeneratedPhone(i);
    r.TerminalName = "Unknown";
    // All entries share one date, so a caller that passes today's gets a list with nothing old in
    // it.
    r.Date = day;
    r.Attempts = 1;
    const CallerListBytes bytes = EncodeCallerListRecord(r);
    b.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
}

void WriteBadList(const std::string& path, std::size_t count) {
  WriteInBlocks(path, "", count, [](std::string& b, std::size_t i) { b += GeneratedPhone(i) + "\r\n"; });
}

std::string IniText(std::size_t lines, std::vector<std::string>& lastKeys) {
  std::string text;
  std::size_t written = 0;
  // Every line goes through here, which keeps written equal to the number of lines in the text.
  auto line = [&](const std::string& s) {
    text += s;
    text += "\r\n";
    ++written;
  };
  line("; VTVR.INI for the benchmarks");
  line("[Messages]");
  for (int i = 1; i <= 40; ++i) line("Message" + Number(static_cast<std::size_t>(i), 2) + "=Text of message " + std::to_string(i) + "^M");
  line("[LogFile]");
  for (int i = 1; i <= 30; ++i) line("Log" + Number(static_cast<std::size_t>(i), 2) + "=Log text " + std::to_string(i));
  line("[PreValidated]");
  for (int i = 0; i < 200; ++i) line(GeneratedPhone(static_cast<std::size_t>(i) * 7) + ",PASS" + std::to_string(i) + ",50");
  line("[Terminals]");
  for (int i = 0; i < 50; ++i) line("Terminal program " + std::to_string(i) + " ; a comment");
  // Numbered sections up to about half the file, then [Bench] to the end.
  int section = 0;
  while (written + 1 < lines / 2) {
    if (written % 100 == 0 || section == 0) line("[Section" + Number(static_cast<std::size_t>(++section), 3) + "]");
    line("  Setting" + Number(written, 4) + " = value " + std::to_string(written) + "   ");
  }
  line("[Bench]");
  std::vector<std::string> keys;
  for (std::size_t k = 1; written < lines; ++k) {
    keys.push_back("Key" + Number(k, 4));
    line(keys.back() + "=" + std::to_string(k * 37));
  }
  // The min keeps the start inside the vector when there are fewer than 100 keys; with none,
  // lastKeys ends up empty.
  lastKeys.assign(keys.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(100, keys.size())), keys.end());
  return text;
}

std::string AnsiScreens(std::size_t bytes) {
  static const char* const kWords[] = {"Welcome", "caller", "to", "the", "call-back", "door", "your",
                                       "number", "will", "be", "checked", "press", "any", "key",
                                       "BBS", "node", "sysop", "menu", "files", "messages"};
  Lcg rng;
  std::string out;
  auto colour = [&] {
    out += "\x1b[" + std::to_string(rng.Next(2)) + ";" + std::to_string(30 + rng.Next(8)) + ";" +
           std::to_string(40 + rng.Next(8)) + "m";
  };
  while (out.size() < bytes) {
    out += "\x1b[0m\x1b[2J\x1b[H";
    colour();
    // A box frame with a title.
    out += "\x1b[2;5H\xC9" + std::string(68, '\xCD') + "\xBB\r\n";
    for (int row = 3; row < 20; ++row) {
      out += "\x1b[4C\xBA";
      colour();
      int col = 0;
      // Text starts in column 6. The longest word with its space takes 10 columns, so a row is at
      // most 69 wide and only its last space can reach the frame's edge in column 74.
      while (col < 60) {
        const std::string word = kWords[rng.Next(20)];
        out += word + " ";
        col += static_cast<int>(word.size()) + 1;
        if (rng.Next(6) == 0) colour();
      }
      // The erase runs to the end of the line, so it has to come before the right edge is drawn.
      // The absolute row matches because the top edge is on row 2 and each row ends with CR LF.
      out += "\x1b[0;1;33m\x1b[K\x1b[" + std::to_string(row) + ";74H\xBA\r\n";
    }
    out += "\x1b[4C\xC8" + std::string(68, '\xCD') + "\xBC\x1b[0m\r\n";
    // Shading and blocks, a status cell drawn with save/restore.
    for (int band = 0; band < 4; ++band) {
      out += "\x1b[3" + std::to_string(1 + band) + "m";
      for (int c : {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF}) out += std::string(12, static_cast<char>(c));
      out += "\r\n";
    }
    out += "\x1b[s\x1b[24;60H\x1b[7m Time left: " + std::to_string(rng.Next(90)) + " \x1b[0m\x1b[u";
    out += "\x1b[1;36m[\x1b[37m1\x1b[36m]\x1b[0m Begin Call-Back\x1b[1A\x1b[2B\x1b[5D\r\n";
  }
  // Whole screens overshoot the size, so the last one is cut, possibly inside an escape sequence.
  out.resize(bytes);
  return out;
}

}  // namespace vtvr::bench
