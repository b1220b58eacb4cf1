/*
 * Renders the product page through ProductPages over a store rooted in a temporary directory, with
 * the templates loaded from the source tree's workdir. The tests check the selection view: one
 * table row per catalog entry with its name HTML-escaped, a connect element beside it, and a
 * message in place of a table when the catalog is empty.
 */
#include "product/product_pages.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace activation {
namespace {

// The product page rendered with the templates the service ships.
class ProductPagesTest : public ::testing::Test {
 protected:
  // The uploader always succeeds. A template load failure is only an expectation, so the test body
  // still runs and fails on its own checks.
  ProductPagesTest() : store_(dir_.path(), [](const std::string&) { return Status::Ok(); }) {
    EXPECT_TRUE(templates_.load(testing::sourceDir() + "/workdir/templates").ok());
  }
  // Each call uses an empty request and a fresh reply, and returns only the body.
  std::string product() {
    HttpReply reply;
    pages_.onProduct(HttpRequest{}, reply);
    return reply.body();
  }

  testing::TempDir dir_;
  ProductStore store_;
  TemplateSet templates_;
  // Declared after store_ and templates_, so both exist before the pages take references to them.
  ProductPages pages_{store_, templates_};
};

TEST_F(ProductPagesTest, SelectionViewListsTheCatalogBesideConnect) {
  // No record is read, so the product info stays empty and not activated, and onProduct chooses
  // the selection view.
  dir_.write("product/productcatalog.json", R"({"products": [
    {"model": "M1", "part_number": "P1", "revision": "A", "name": "First <one>"},
    {"model": "M1", "part_number": "P1", "revision": "B", "name": "First, B"},
    {"model": "M2", "part_number": "P2", "revision": "A", "name": "Second"}]})");
  ASSERT_TRUE(store_.readProductCatalog().ok());
  std::string page = product();
  EXPECT_NE(page.find("id=\"connect\""), std::string::npos);
  // The first name's angle brackets must appear as entities. The comma in the second needs no
  // escaping.
  for (const char* row : {"<td>M1</td><td>P1</td><td>A</td><td>First &lt;one&gt;</td>",
                          "<td>M1</td><td>P1</td><td>B</td><td>First, B</td>",
                          "<td>M2</td><td>P2</td><td>A</td><td>Second</td>"}) {
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
}

TEST_F(ProductPagesTest, EmptyCatalogSaysSo) {
  dir_.write("product/productcatalog.json", R"({"products": []})");
  ASSERT_TRUE(store_.readProductCatalog().ok());
  std::string page = product();
  EXPECT_NE(page.find("lists no products"), std::string::npos);
  EXPECT_EQ(page.find("<table"), std::string::npos);
}

}  // namespace
}  // namespace activation
