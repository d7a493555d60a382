/*
 * Checks the nesting of field levels and the heap memory behind them. Level 1 exists from startup
 * until exit; each successful OpenGetLevel adds a table block and an empty level, and
 * CloseGetLevel frees that table with any fields on it. Opens and closes must be paired even when
 * an open is refused, because the next close is then matched with the refusal and leaves the
 * levels alone.
 */
#include <string>

#include "tests/support/booted.h"
#include "errors/error_report.h"
#include "pc/console.h"
#include "sayget4/sayget4.h"

namespace {

using namespace sayget4;

// Lets a refused open return to the test instead of ending the program.
void Ignore() {}

class GetLevels : public Booted {};

TEST_F(GetLevels, EachOpenLevelTakesOneTableBlockAndStartsEmpty) {
  const std::size_t free = machine().heap().MemAvail();
  int16_t n = 1;
  OpenGetLevel();
  EXPECT_EQ(Unit().GetLevel, 2);
  EXPECT_EQ(machine().heap().MemAvail(), free - kGetTableBytes);
  SayGet(1, 1, "", &n, kInteger, 3, 0);
  SayGet(1, 2, "", &n, kInteger, 3, 0);
  EXPECT_EQ(Unit().GetCount[2], 2);
  // A level closed with fields still on it gives them back with its table.
  CloseGetLevel();
  EXPECT_EQ(Unit().GetLevel, 1);
  EXPECT_EQ(machine().heap().MemAvail(), free);
  EXPECT_EQ(machine().heap().BlocksInUse(), 1u);
  OpenGetLevel();
  EXPECT_EQ(Unit().GetCount[2], 0);
  EXPECT_FALSE(HasField(1));
}

TEST_F(GetLevels, ASeventhLevelIsRefusedWithError220) {
  // Level 1 is already open, so five more reach the limit of six.
  for (int i = 0; i < 5; ++i) OpenGetLevel();
  EXPECT_EQ(Unit().GetLevel, 6);
  pc::ClrScr();
  EXPECT_EQ(ExitCodeOf([] { OpenGetLevel(); }), 220);
  EXPECT_EQ(rig->RowText(3, 1, 31), "Error # 220 (Invalid parameter)");
  const std::string text = "Attempting to nest GETS beyond 6 levels [ReadGets]";
  // Reading one column beyond the text shows that the message ends there.
  EXPECT_EQ(rig->RowText(4, 1, static_cast<int>(text.size()) + 1), text + ' ');
  EXPECT_EQ(machine().heap().BlocksInUse(), 0u) << "the exit handler freed all six tables";
}

TEST_F(GetLevels, ARefusedOpenLeavesTheLevelsAndItsCloseUndoesNothing) {
  int16_t n = 1;
  SayGet(1, 1, "", &n, kInteger, 3, 0);
  // The addresses are kept to show later that level 1 still has the same table and field, not
  // rebuilt copies.
  GetField* const field = &FieldAt(1);
  void* const levelOne = Unit().GetTables[1].storage.data();
  errors::Unit().ErrorHook = Ignore;
  for (int i = 0; i < 5; ++i) OpenGetLevel();
  OpenGetLevel();
  EXPECT_EQ(errors::Unit().ErrorCode, 220);
  EXPECT_EQ(Unit().GetLevel, 6);
  CloseGetLevel();  // the editor's close for the refused open
  EXPECT_EQ(Unit().GetLevel, 6);
  // Now each close matches a successful open, from level 6 back to 1.
  for (int i = 0; i < 5; ++i) CloseGetLevel();
  EXPECT_EQ(Unit().GetLevel, 1);
  EXPECT_EQ(Unit().GetTables[1].storage.data(), levelOne);
  EXPECT_EQ(Unit().GetCount[1], 1);
  EXPECT_EQ(&FieldAt(1), field);
  EXPECT_EQ(machine().heap().BlocksInUse(), 3u);  // the table, the field and its prompt
  CloseGetLevel();  // level 1 stays until exit
  EXPECT_EQ(Unit().GetLevel, 1);
  EXPECT_EQ(Unit().GetTables[1].storage.data(), levelOne);
}

TEST_F(GetLevels, ANestedLevelWithoutMemoryIsRefusedWithError217) {
  pc::MachineConfig config;
  // One byte short of two tables, so level 1 gets its block at startup and level 2 cannot.
  config.heapSize = 2 * kGetTableBytes - 1;
  Boot(config);
  pc::ClrScr();
  EXPECT_EQ(ExitCodeOf([] { OpenGetLevel(); }), 217);
  const std::string text = "Preparing for level 2 of nested GETS [ReadGets]";
  EXPECT_EQ(rig->RowText(4, 1, static_cast<int>(text.size()) + 1), text + ' ');

  // The halt above ran the exit handler, which frees the tables, so the second half needs a new
  // machine.
  Boot(config);
  errors::Unit().ErrorHook = Ignore;
  void* const levelOne = Unit().GetTables[1].storage.data();
  OpenGetLevel();
  EXPECT_EQ(errors::Unit().ErrorCode, 217);
  EXPECT_EQ(Unit().GetLevel, 1);
  CloseGetLevel();  // must not give back level 1's table, which the READ below still uses
  EXPECT_EQ(Unit().GetLevel, 1);
  EXPECT_EQ(Unit().GetTables[1].storage.data(), levelOne);
  EXPECT_EQ(machine().heap().BlocksInUse(), 1u);
}

TEST_F(GetLevels, ARefusedOpenInsideAHookDoesNotUpsetTheLevelsAround) {
  // Level 2 opened for a hook; inside it a nested READ's hook cannot get a level.
  pc::MachineConfig config;
  // The 100 bytes beyond two tables are too few for a third, so level 2 opens and level 3 fails.
  config.heapSize = 2 * kGetTableBytes + 100;
  Boot(config);
  errors::Unit().ErrorHook = Ignore;
  OpenGetLevel();
  ASSERT_EQ(Unit().GetLevel, 2);
  OpenGetLevel();  // refused: no memory
  EXPECT_EQ(Unit().GetLevel, 2);
  // This close pairs with the refused open and changes nothing; the next one really closes level
  // 2.
  CloseGetLevel();
  EXPECT_EQ(Unit().GetLevel, 2);
  CloseGetLevel();
  EXPECT_EQ(Unit().GetLevel, 1);
  EXPECT_EQ(machine().heap().BlocksInUse(), 1u);
}

}  // namespace
