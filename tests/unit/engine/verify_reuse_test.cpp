// A copying thread verifies file after file into one pair of buffers that it keeps, so every
// verification reads into what the earlier ones left there. Only what a file itself reads may
// decide its verdict: a copy that differs, or whose reads end before its size, fails even
// where the bytes an earlier file left behind would match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/copy_file.hpp"
#include "engine_fixture.hpp"
#include "support/forwarding_file_system.hpp"

namespace kestrin {
namespace {

using test::EngineFixture;

// Every file here holds the start of one sequence, so a shorter file's bytes are those a
// longer one left at the same places in both buffers.
std::string sequence(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>('a' + (i * 7) % 26);
    }
    return s;
}

enum class Damage { none, first_byte, last_byte, cut_short };

// A file cut short after its size was read: the size stays, the reads end after `limit`.
class CutShortReader final : public FileReader {
public:
    CutShortReader(std::unique_ptr<FileReader> inner, std::uint64_t limit)
        : inner_(std::move(inner)), left_(limit) {}

    SysResult<std::uint64_t> size() override { return inner_->size(); }

    SysResult<std::size_t> read(void* buffer, std::size_t count) override {
        const auto r =
            inner_->read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(count, left_)));
        if (r) {
            left_ -= r.value;
        }
        return r;
    }

private:
    std::unique_ptr<FileReader> inner_;
    std::uint64_t left_;
};

// Damages the copy at one target when the verification opens it; everything else is the fake.
class DamagingFileSystem final : public test::ForwardingFileSystem {
public:
    explicit DamagingFileSystem(test::FakeFileSystem& fake)
        : ForwardingFileSystem(fake), fake_(fake) {}

    void damage(std::string target, Damage how, std::uint64_t cut_to) {
        target_ = std::move(target);
        how_ = how;
        cut_to_ = cut_to;
    }

    SysResult<std::unique_ptr<FileReader>> open_read(std::string_view p) const override {
        if (how_ == Damage::none || !p.ends_with(target_)) {
            return inner_.open_read(p);
        }
        if (how_ == Damage::cut_short) {
            auto r = inner_.open_read(p);
            if (r) {
                r.value = std::make_unique<CutShortReader>(std::move(r.value), cut_to_);
            }
            return r;
        }
        std::string copy = fake_.content(target_).value_or("");
        if (!copy.empty()) {
            char& byte = how_ == Damage::first_byte ? copy.front() : copy.back();
            byte = byte == '#' ? '%' : '#';
            fake_.put_content(target_, copy);
        }
        return inner_.open_read(p);
    }

private:
    test::FakeFileSystem& fake_;
    std::string target_;
    Damage how_ = Damage::none;
    std::uint64_t cut_to_ = 0;
};

TEST(VerificationAcrossFiles, EachFileIsJudgedOnlyByTheBytesItReads) {
    struct Step {
        const char* what;
        std::size_t size;
        Damage damage;
        std::uint64_t cut_to; // for cut_short: the bytes the copy still yields
    };
    constexpr std::size_t TWO_ROUNDS = VERIFY_CHUNK + 100;
    const Step steps[] = {
        {"a long equal file fills the buffers", 5000, Damage::none, 0},
        {"a shorter copy whose reads end early", 3000, Damage::cut_short, 1500},
        {"a shorter copy whose last byte differs", 3000, Damage::last_byte, 0},
        {"an equal shorter file", 3000, Damage::none, 0},
        {"a copy of the first size whose first byte differs", 5000, Damage::first_byte, 0},
        {"a longer equal file grows the buffers", 9000, Damage::none, 0},
        {"a tiny copy whose reads end after one byte", 10, Damage::cut_short, 1},
        {"a copy read in two rounds whose second round ends early", TWO_ROUNDS, Damage::cut_short,
         VERIFY_CHUNK + 10},
        {"a copy read in two rounds whose last byte differs", TWO_ROUNDS, Damage::last_byte, 0},
        {"an equal file after it", 4000, Damage::none, 0},
        {"an empty file", 0, Damage::none, 0},
        {"a one-byte copy that yields nothing", 1, Damage::cut_short, 0},
    };
    EngineFixture f;
    f.fs.set_chunk_size(1 << 20);
    f.fs.add_folder("D:\\dst");
    DamagingFileSystem fs(f.fs);
    EngineContext ctx = f.context();
    ctx.fs = &fs;
    const JobPtr job = new_job(ctx, 1, Op::copy, {"C:\\src"}, "D:\\dst", "app", Conflict::ask,
                               /*verify=*/true, 0);
    std::vector<PlanEntry> entries;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        f.fs.add_file("C:\\src\\" + name, sequence(steps[i].size));
        entries.push_back(
            PlanEntry{"C:\\src\\" + name, "D:\\dst\\" + name, name, steps[i].size, true});
    }
    const std::vector<FileItemPtr> items = test::install_items(*job, entries);

    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.what);
        fs.damage("D:\\dst\\" + items[i]->name, s.damage, s.cut_to);
        copy_file(*job, *items[i], f.host, f.buffers); // one pair of buffers for every file
        if (s.damage == Damage::none) {
            EXPECT_EQ(items[i]->state.load(), FileState::done)
                << item_error(*items[i]).value_or("");
        } else {
            EXPECT_EQ(items[i]->state.load(), FileState::failed);
            EXPECT_EQ(item_error(*items[i]),
                      "Verification failed: the copy doesn't match the original");
        }
    }
}

} // namespace
} // namespace kestrin
