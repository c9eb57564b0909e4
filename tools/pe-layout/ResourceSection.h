// Gives a PE image a new resource section. The section is rebuilt where the
// old one stands, and the base relocations, which nothing but their data
// directory entry refers to, move up or down behind it; every other section
// keeps its place. The headers follow: the section table, SizeOfImage,
// SizeOfInitializedData, the resource and relocation directory entries, and
// the checksum, recomputed. The same image and the same resources always
// give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PeResources.h"

namespace pe {

// `bytes` with its resources replaced by `items`, in `out`. False, with the
// reason in `error`, when the image cannot be rewritten so: no readable
// headers or section table, no resource section (or a resource directory
// that does not start one), a signature or COFF symbols (their offsets would
// go stale), a section other than the base relocations after the resource
// section, or relocations that patch the resource section or what follows.
bool ReplaceResources(const std::vector<uint8_t>& bytes, const std::vector<ResourceItem>& items,
                      std::vector<uint8_t>& out, std::string& error);

}  // namespace pe
