/*
 * Reads a folder's entry names through readdir and, building on that list, maps each bare name to
 * the bytes stored under it.
 */
#include "folder_listing.h"

#include "run_program.h"

#include <dirent.h>

#include <algorithm>

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(dir.c_str())) {
    while (dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(listing);
  }
  // readdir gives entries in no set order, so only the sort makes two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> FilesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : NamesIn(dir)) {
    files[name] = ReadFileBytes(dir + "/" + name);
  }
  return files;
}
