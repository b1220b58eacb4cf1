/*
 * Table test of sniffContentType over HTML signatures, JSON-like text, XML, fixed prefixes and
 * binary data.
 */
#include "core/content_type.h"

#include <gtest/gtest.h>

namespace activation {
namespace {

TEST(SniffContentType, Table) {
  struct Case {
    std::string body;
    // Bodies with embedded NUL bytes are built with an explicit length, so the bytes after the NUL
    // are kept.
    const char* type;
  } cases[] = {
      {"<!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"\n  <html lang=\"en\">", "text/html; charset=utf-8"},
      {"<div class=x>", "text/html; charset=utf-8"},
      {"<p>Hello</p>", "text/html; charset=utf-8"},
      {"<option value=\"a\">", "text/plain; charset=utf-8"},  // not an HTML signature
      {"<table>", "text/html; charset=utf-8"},
      {"<!-- note -->", "text/html; charset=utf-8"},
      {"{\n\t\"activated\": \"passed\"\n}", "text/plain; charset=utf-8"},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.4", "application/pdf"},
      {"\x89PNG\x0D\x0A\x1A\x0A....", "image/png"},
      {std::string("PK\x03\x04rest", 8), "application/zip"},
      {std::string("bin\0ary", 7), "application/octet-stream"},
  };
  // The body is printed on failure to identify the case.
  for (const Case& c : cases) EXPECT_EQ(sniffContentType(c.body), c.type) << c.body;
}

}  // namespace
}  // namespace activation
