/*
 * Checks a table that keeps machines sorted by the bytes of their names, holds name and MAC text
 * escaped for several places, and knows the total size of each such form. The tests change a table
 * by insert, replacement, erase, copy and swap, then compare its order, forms and totals with
 * expected values or with sums made afresh from the machines.
 */
#include "registry/machine_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lupre;

namespace {

// expectSizesMatchForms and the check for zero totals go through this list, so a form left out
// here has its total unchecked.
constexpr registry::MachineForm allForms[] = {
    registry::MachineForm::jsonName, registry::MachineForm::jsonMac,
    registry::MachineForm::htmlName, registry::MachineForm::htmlMac,
    registry::MachineForm::wakePath, registry::MachineForm::promptName};

std::vector<std::string> namesOf(const registry::MachineTable& table) {
  std::vector<std::string> names;
  for (const auto& [name, macText] : table) {
    names.push_back(name);
  }
  return names;
}

// The summed sizes the answers allocate by must match the forms the answers write.
void expectSizesMatchForms(const registry::MachineTable& table) {
  for (const registry::MachineForm form : allForms) {
    std::size_t sum = 0;
    for (const registry::Machine& machine : table) {
      sum += machine.form(form).size();
    }
    EXPECT_EQ(table.formSize(form), sum) << static_cast<int>(form);
  }
}

TEST(MachineTable, KeepsByteOrderWhateverOrderNamesArriveIn) {
  registry::MachineTable table;
  for (const char* name : {"b", "a", "B", "ab", "a b", "c", "\xc3\xa9", "A"}) {
    table.insert_or_assign(name, "00:11:22:33:44:55");
  }
  // Bytes compare as unsigned: 0xC3, which starts the last name, sorts after c (0x63), and the
  // blank (0x20) puts "a b" before "ab".
  EXPECT_EQ(namesOf(table),
            (std::vector<std::string>{"A", "B", "a", "a b", "ab", "b", "c", "\xc3\xa9"}));
  EXPECT_TRUE(table.erase("a b"));
  EXPECT_FALSE(table.erase("a b"));
  EXPECT_FALSE(table.erase("zz"));
  EXPECT_EQ(namesOf(table), (std::vector<std::string>{"A", "B", "a", "ab", "b", "c", "\xc3\xa9"}));
  ASSERT_NE(table.find("ab"), nullptr);
  EXPECT_EQ(table.find("ab")->name(), "ab");
  EXPECT_EQ(table.find("AB"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

TEST(MachineTable, EachFormIsEscapedForItsPlace) {
  struct Case {
    std::string name;
    std::string macText;
    std::string jsonName, jsonMac, htmlName, htmlMac, wakePath, promptName;
  } const cases[] = {
      {"pc-1", "00:11:22:33:44:55", "pc-1", "00:11:22:33:44:55", "pc-1", "00:11:22:33:44:55",
       "pc-1", "pc-1"},
      {"<a&\"b'>", "x<y", "\\u003ca\\u0026\\\"b'\\u003e", "x\\u003cy", "&lt;a&amp;&#34;b&#39;&gt;",
       "x&lt;y", "%3ca&amp;%22b%27%3e", "\\u003ca\\u0026\\u0022b\\u0027\\u003e"},
      {"50%?#", "m", "50%?#", "m", "50%?#", "m", "50%25%3f%23", "50%?#"},
      {"a b", "m", "a b", "m", "a b", "m", "a%20b", "a b"},
  };
  for (const Case& c : cases) {
    const registry::Machine machine(c.name, c.macText);
    EXPECT_EQ(machine.form(registry::MachineForm::jsonName), c.jsonName) << c.name;
    EXPECT_EQ(machine.form(registry::MachineForm::jsonMac), c.jsonMac) << c.name;
    EXPECT_EQ(machine.form(registry::MachineForm::htmlName), c.htmlName) << c.name;
    EXPECT_EQ(machine.form(registry::MachineForm::htmlMac), c.htmlMac) << c.name;
    EXPECT_EQ(machine.form(registry::MachineForm::wakePath), c.wakePath) << c.name;
    EXPECT_EQ(machine.form(registry::MachineForm::promptName), c.promptName) << c.name;
    // A copy keeps its own forms: the copy is what is tested.
    const registry::Machine copy = machine;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.form(registry::MachineForm::promptName), c.promptName) << c.name;
  }
}

TEST(MachineTable, FormsAndSizesFollowAddsReplacementsAndRemovals) {
  registry::MachineTable table;
  table.insert_or_assign("plain", "00:11:22:33:44:55");
  table.insert_or_assign("<x>", "aa");
  expectSizesMatchForms(table);
  // Replacing the MAC text replaces its forms, and a plain MAC text after an escaped one too.
  table.insert_or_assign("<x>", "b&b");
  EXPECT_EQ(table.find("<x>")->form(registry::MachineForm::htmlMac), "b&amp;b");
  expectSizesMatchForms(table);
  table.insert_or_assign("<x>", "cc");
  EXPECT_EQ(table.find("<x>")->form(registry::MachineForm::htmlMac), "cc");
  EXPECT_EQ(table.find("<x>")->form(registry::MachineForm::htmlName), "&lt;x&gt;");
  expectSizesMatchForms(table);
  EXPECT_TRUE(table.erase("<x>"));
  expectSizesMatchForms(table);
  EXPECT_TRUE(table.erase("plain"));
  // With the last machine gone the totals must be back at zero; a size added on insert but not
  // taken off on erase would show here.
  for (const registry::MachineForm form : allForms) {
    EXPECT_EQ(table.formSize(form), 0u);
  }
  // A copied or swapped table carries its sizes along.
  registry::MachineTable other{{"q\"", "1"}};
  registry::MachineTable copy = other;
  // table is empty at this point, so the swap gives it the one machine and leaves other empty;
  // both sides are checked.
  table.swap(other);
  expectSizesMatchForms(table);
  expectSizesMatchForms(other);
  EXPECT_EQ(table, copy);
}

}  // namespace
