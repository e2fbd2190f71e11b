// What a folder holds, to compare the files a run wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

// The names in dir, sorted, without "." and ".."; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& dir);

// Every file in dir, by name, with its bytes.
std::map<std::string, std::string> FilesIn(const std::string& dir);
