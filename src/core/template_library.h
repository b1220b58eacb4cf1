// The template library's headers, included in one place: they use strlen without
// including <cstring>, so it must come first.
#pragma once

// clang-format off
#include <cstring>
#include <ctemplate/template.h>
#include <ctemplate/template_cache.h>
#include <ctemplate/template_dictionary.h>
// clang-format on
