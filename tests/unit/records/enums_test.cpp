/*
 * Unit tests pin down how the conflict, operation and job enumerations map to and from their text
 * names, and how conflict and operation values are read out of parsed JSON. Names must round-trip
 * exactly and match only whole, case-sensitive text. The JSON readers accept either a bare name
 * string or a one-member object whose value is null. They report failure through ReadResult, whose
 * error text is empty exactly when a value was read.
 */
#include <gtest/gtest.h>

#include "records/enum_json.hpp"
#include "records/enums.hpp"
#include "records/job_enums.hpp"
#include "json/reader.hpp"

namespace kestrin {
namespace {

// Parses a test literal and flags a parse failure as a test error. It still returns a default
// Value, so the case goes on to fail on its own assertion instead of dereferencing an empty
// optional.
json::Value parsed(std::string_view text) {
    std::optional<json::Value> v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(json::Value());
}

TEST(Enums, NamesRoundTripAndMatchWholeCaseSensitive) {
    const std::pair<Conflict, std::string_view> conflicts[] = {{Conflict::ask, "ask"},
                                                               {Conflict::overwrite, "overwrite"},
                                                               {Conflict::skip, "skip"},
                                                               {Conflict::rename, "rename"},
                                                               {Conflict::newer, "newer"}};
    for (const auto& [value, name] : conflicts) {
        EXPECT_EQ(conflict_name(value), name);
        EXPECT_EQ(parse_conflict(name), value);
    }
    // These checks fix rename at 3 and both enums at one byte. Inserting or reordering
    // enumerators, or widening the underlying type, fails here.
    EXPECT_EQ(static_cast<int>(Conflict::rename), 3);
    EXPECT_EQ(sizeof(Conflict), 1u);
    EXPECT_EQ(sizeof(Op), 1u);
    EXPECT_EQ(op_name(Op::copy), "copy");
    EXPECT_EQ(op_name(Op::move), "move");
    EXPECT_EQ(parse_op("move"), Op::move);
    for (std::string_view bad : {"Ask", " ask", "ASK", "Overwrite", "newer ", ""}) {
        EXPECT_FALSE(parse_conflict(bad).has_value()) << bad;
    }
    // A valid name followed by an embedded NUL must be refused, so matching has to use the full
    // view length and not stop at the first zero byte.
    EXPECT_FALSE(parse_conflict(std::string_view("ask\0", 4)).has_value());
    for (std::string_view bad : {"MOVE", "Copy", "copy ", ""}) {
        EXPECT_FALSE(parse_op(bad).has_value()) << bad;
    }
}

TEST(Enums, JobEnumerationNames) {
    EXPECT_EQ(job_status_name(JobStatus::cancelled), "cancelled");
    EXPECT_EQ(job_phase_name(JobPhase::cleanup), "cleanup");
    EXPECT_EQ(file_state_name(FileState::verifying), "verifying");
    // Status values 0 to 6 round-trip through their names, and is_final holds exactly from 4
    // upward: status 3 is not final, status 4 is. The cast loops assume enumerators are numbered
    // contiguously from zero.
    for (std::uint8_t i = 0; i < 7; ++i) {
        const auto s = static_cast<JobStatus>(i);
        EXPECT_EQ(parse_job_status(job_status_name(s)), s);
        EXPECT_EQ(is_final(s), i >= 4);
    }
    // Phase is covered for 0 to 4 and file state for 0 to 5. A new enumerator past these bounds
    // goes untested until the limits are raised.
    for (std::uint8_t i = 0; i < 5; ++i) {
        EXPECT_EQ(parse_job_phase(job_phase_name(static_cast<JobPhase>(i))),
                  static_cast<JobPhase>(i));
    }
    for (std::uint8_t i = 0; i < 6; ++i) {
        EXPECT_EQ(parse_file_state(file_state_name(static_cast<FileState>(i))),
                  static_cast<FileState>(i));
    }
}

TEST(Enums, ConflictFromJsonValues) {
    struct Case {
        std::string_view json;
        std::optional<Conflict> expected;
    };
    // Accepted shapes are a bare name string, or an object with exactly one member whose key is a
    // name and whose value is null. A non-null member value, two members, an empty object, wrong
    // case, a trailing space, an empty string, numbers, null, booleans and arrays are all refused.
    const Case cases[] = {
        {R"("rename")", Conflict::rename},
        {R"({"rename":null})", Conflict::rename},
        {R"({ "newer" : null })", Conflict::newer},
        {R"("ask")", Conflict::ask},
        {R"({"rename":true})", std::nullopt},
        {R"({"rename":0})", std::nullopt},
        {R"({"rename":{}})", std::nullopt},
        {R"({"rename":null,"skip":null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"Rename":null})", std::nullopt},
        {R"("Overwrite")", std::nullopt},
        {R"("newer ")", std::nullopt},
        {R"("")", std::nullopt},
        {R"(1)", std::nullopt},
        {R"(null)", std::nullopt},
        {R"(true)", std::nullopt},
        {R"(["skip"])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ReadResult<Conflict> r = read_conflict(parsed(c.json));
        EXPECT_EQ(r.value, c.expected);
        EXPECT_EQ(r.error.empty(), c.expected.has_value());
    }
}

TEST(Enums, UnknownNameMessageQuotesItAndListsNamesInOrder) {
    const ReadResult<Conflict> r = read_conflict(parsed(R"("Ask")"));
    ASSERT_FALSE(r);
    // The message must quote the rejected text in backticks and list every valid name in
    // declaration order, separated by commas.
    EXPECT_NE(r.error.find("`Ask`"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("`ask`, `overwrite`, `skip`, `rename`, `newer`"), std::string::npos)
        << r.error;
}

TEST(Enums, OpAndOptionalConflictArguments) {
    EXPECT_EQ(read_op(parsed(R"("move")")).value, Op::move);
    EXPECT_EQ(read_op(parsed(R"({"copy":null})")).value, Op::copy);
    // read_op follows the same rules as the conflict reader: numbers, null, wrong case and a
    // two-member object all fail.
    for (std::string_view bad : {"1", "null", R"("MOVE")", R"({"move":null,"copy":null})"}) {
        EXPECT_FALSE(read_op(parsed(bad))) << bad;
    }

    // A null pointer (argument absent) and a JSON null both succeed with no conflict. A present
    // but invalid value such as the number 4 is an error.
    const ReadResult<std::optional<Conflict>> missing = read_optional_conflict(nullptr);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing.value->has_value());
    const json::Value null_value;
    const ReadResult<std::optional<Conflict>> null_arg = read_optional_conflict(&null_value);
    ASSERT_TRUE(null_arg);
    EXPECT_FALSE(null_arg.value->has_value());
    const json::Value newer = parsed(R"("newer")");
    const ReadResult<std::optional<Conflict>> given = read_optional_conflict(&newer);
    ASSERT_TRUE(given);
    EXPECT_EQ(*given.value, Conflict::newer);
    const json::Value bad = parsed("4");
    EXPECT_FALSE(read_optional_conflict(&bad));
}

} // namespace
} // namespace kestrin
