/*
 * Checks the generic Value. Accessors give nullopt, nullptr, empty text or size 0 on the wrong
 * kind, and objects and arrays can be built by hand. Equality compares order and form.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace kestrin::json {
namespace {

TEST(Value, KindsAndAccessors) {
    const auto v = parse("[null,true,1.5,\"s\",[0],{\"k\":1}]");
    ASSERT_TRUE(v.has_value());
    const Array& items = *v->as_array();
    ASSERT_EQ(items.size(), 6u);
    const char* names[] = {"null", "bool", "number", "string", "array", "object"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind_name(), names[i]);
    }
    EXPECT_EQ(items[1].as_bool(), true);
    EXPECT_EQ(items[0].as_bool(), std::nullopt);
    EXPECT_EQ(items[2].as_double(), 1.5);
    EXPECT_EQ(items[3].as_double(), std::nullopt);
    EXPECT_EQ(items[3].number_text(), "");
    EXPECT_EQ(*items[3].as_string(), "s");
    EXPECT_EQ(items[2].as_string(), nullptr);
    EXPECT_EQ(items[4].size(), 1u);
    EXPECT_EQ(items[5].size(), 1u);
    EXPECT_EQ(items[3].size(), 0u);
    EXPECT_EQ(items[4].find("k"), nullptr); // not an object
    EXPECT_EQ(items[4].count("k"), 0u);
    EXPECT_EQ(items[5].as_array(), nullptr);
    EXPECT_EQ(items[4].as_object(), nullptr);
}

TEST(Value, BuildingGenericPayloads) {
    // A default Value becomes an object on add and an array on push_back. add keeps duplicates,
    // and set replaces the first matching member or appends. Both add and push_back return the new
    // child, so it can be filled in place.
    Value v;
    v.add("b", Value::u64(1));
    v.add("a", Value::string("x"));
    v.add("b", Value::boolean(false)); // add keeps duplicates
    EXPECT_EQ(v.count("b"), 2u);
    v.set("a", Value::f64(2.0)); // set replaces the first
    v.set("c", Value::null());   // or appends
    Value& list = v.add("list", Value::array());
    list.push_back(Value::f32(0.1f));
    list.push_back(Value::object()).add("k", Value::i64(-3));
    EXPECT_EQ(write(v), "{\"b\":1,\"a\":2.0,\"b\":false,\"c\":null,\"list\":[0.1,{\"k\":-3}]}");

    Value arr;
    arr.push_back(Value::string("p"));
    EXPECT_TRUE(arr.is_array());

    EXPECT_EQ(*parse("{\"a\":[1,{\"b\":null}]}"), *parse(" { \"a\" : [ 1 , { \"b\" : null } ] } "));
    // Reordered members differ, and so do 1.0 and 1, while white space does not count.
    EXPECT_NE(*parse("{\"a\":1,\"b\":2}"), *parse("{\"b\":2,\"a\":1}"));
    EXPECT_NE(*parse("1.0"), *parse("1"));
}

} // namespace
} // namespace kestrin::json
