// A look at a Syzygy table file before the prober may map it: the magic bytes,
// and every header field, index and block it implies lying inside the file.
#pragma once

#include <string>

// The file's name gives its material ("KBNvK.rtbw"); false for a file the prober
// must not see.
bool TableFileIsSound(const std::string& path, const std::string& name);
