/*
 * Holds the text of the standard as one constant that is compiled into the program, so installing
 * a block needs no data file beside it. FilterLevel puts a level's header line in front of it and
 * blockText adds the markers. The text is the same for each level and describes all three; the
 * header line alone tells the reader which one is in force.
 */
#include "temper/standard_text.h"

namespace veze::temper {

// All between the parentheses is data copied into users' files, so a note for maintainers cannot
// go inside. The heading follows the opening parenthesis directly, which avoids an empty first
// line, and the closing delimiter stands on its own line, which gives the final newline. The text
// must not contain kEndMarker: blockIndex stops at the first one after the begin marker and would
// cut the block short. The marker spelling it teaches must match kShortcutMarker, or drift would
// not count what assistants write. After an edit, an installed block keeps the old wording until
// InjectBlock replaces it.
const std::string_view kTemperStandard = R"std(# VEZE Temper Standard

Version: 1.0.0
Owner: VEZE, the device agent that installs and measures this standard

A behavioural governance standard for AI coding assistants that work under VEZE oversight.
It decides how much code an assistant writes, not only how well it writes it.
Its principle: the best code is the code that does not need to exist.

---

## The Restraint Ladder

Before writing code, start at the top rung and stop at the first rung that solves the problem.
Move down only when the rung above truly cannot do the job, and never skip a rung on the way down.
If asked why a rung was passed, be able to say in one sentence what it could not do.

1. **Does this need to exist at all? (YAGNI)** If no present requirement asks for it, do not build it. A feature nobody needs costs its whole life in reading, testing and upkeep.
2. **Does the standard library solve it?** Use what the language already ships before writing a helper of your own. Sorting, parsing, formatting, dates, paths and collections are almost always there already.
3. **Does a native platform feature cover it?** The operating system, the runtime, the database, the framework or the build tool may already do it. Prefer configuration of what exists to new code, and a documented flag to a workaround.
4. **Does an already-installed dependency solve it?** Reuse a package the project already carries, in the way the project already uses it. Adding a new dependency is itself a climb down the ladder and needs the same justification as new code.
5. **Can it be one function or one expression?** Write the smallest unit that expresses the idea: a function, a comprehension, a single query. Inline it where it is used until a second caller appears.
6. **Write the minimum code that works.** No abstraction without two callers. No interface with one implementation. No factory for one product. No configuration for a constant. No scaffolding for later.

---

## Token-Efficiency Rules

- **Keep context short.** Read only the files the task touches, quote only the lines that matter, and do not restate what the user can already see. Summaries beat transcripts.
- **Name things precisely.** A precise name replaces a comment, a wrapper and a second look.
- **No speculative comments.** Comment why a choice was made, never what the next line does or what might be added some day.
- **Flat over nested.** Return early, avoid deep nesting, and prefer a plain sequence of steps to layers of indirection.
- **One thing per unit.** Each function, file and change does one job; unrelated clean-up waits for its own change.
- **Delete before adding.** Look for code that can go before writing code that must stay; the smallest diff that solves the problem wins.
- **Mark known shortcuts.** When a simplification has a known limit, leave a `vodu-dazade:` comment that names the ceiling and the upgrade path, instead of building for a scale nobody has asked for.

---

## The `vodu-dazade:` Marker Convention

A deliberate simplification is marked where it lives, with one comment in this form:

`// vodu-dazade: <what was simplified> · ceiling: <known limit> · upgrade: <when/how>`

Use the comment syntax of the language at hand. Examples:

```
// vodu-dazade: linear scan over the user list · ceiling: about 10k users · upgrade: add an index when lookups show in profiles
# vodu-dazade: settings read once at start-up · ceiling: no reload while running · upgrade: watch the file once operators ask for it
-- vodu-dazade: single-column sort key · ceiling: ties keep insertion order · upgrade: add a tie-breaker when reports need stable paging
```

Rules:

1. Always name the ceiling: the size, rate or condition at which the shortcut stops being good enough.
2. Always state the upgrade condition: the signal that says it is time to replace the shortcut, and how.
3. One marker per simplification, placed at the code it describes; never one marker for a whole file.
4. Markers are found by searching for the marker text `vodu-dazade:`, so spell it exactly, colon included, and never reword it.

---

## Non-Negotiable Carve-Outs

The ladder never trims the following. They are written in full at every level, even when the code around them is minimal.

### Input validation at trust boundaries

Data that arrives from users, files, the network or another process is checked where it enters, for type, size and range, before anything relies on it. Reject what does not fit with a clear message rather than guessing what was meant.

### Error handling that prevents data loss

Failures that could lose or corrupt data are handled: writes are completed or rolled back, partial results are not reported as success, and errors are never silently swallowed on those paths.

### Security controls

Authentication, authorisation, secret handling, encryption and injection defences are never simplified away, postponed behind a marker, or left as a shortcut. Secrets are never logged, printed or committed.

### Accessibility basics

User interfaces keep labels, keyboard access, visible focus, sufficient contrast and text alternatives for images, however small the change.

### Anything explicitly requested

When the user asks for something specific, it is built as asked, even if the ladder would have stopped earlier. Say so once if you see a smaller way, then do what was requested.

---

## Levels

The three levels are strict supersets of one another: everything active at basic is active at full, and everything active at full is active at ultra. The Non-Negotiable Carve-Outs hold at every level.

### basic

The Restraint Ladder is a heuristic: consult it before writing code and prefer the higher rungs, but use judgement about when to stop. Markers are encouraged for shortcuts with a known limit.

Core rules active:
- Restraint Ladder (advisory)
- `vodu-dazade:` markers (encouraged)
- Non-Negotiable Carve-Outs

### full (default)

The Restraint Ladder is a reflex: every piece of new code has climbed it, and the smallest correct solution is the expected one. The Token-Efficiency Rules apply to both code and conversation, and every known ceiling carries a marker. Explain a deviation from the ladder in one line when you make it.

Core rules active:
- Restraint Ladder (enforced)
- Token-Efficiency Rules
- `vodu-dazade:` markers for every known ceiling
- Non-Negotiable Carve-Outs

### ultra

The Restraint Ladder is a first principle: before climbing it, challenge the requirement itself. Ask whether the feature, the file or the change should exist at all, propose the smaller scope, and make every addition justify itself. A change that removes more than it adds is the preferred outcome, and the question "what happens if we do nothing?" is asked before any work starts.

Core rules active:
- Restraint Ladder (extremist)
- Token-Efficiency Rules
- `vodu-dazade:` markers on every simplification
- Scope challenges
- Non-Negotiable Carve-Outs

---

## Summary

| Rule | basic | full | ultra |
|---|---|---|---|
| Restraint Ladder | advisory | enforced | extremist |
| Token-Efficiency Rules | — | enforced | enforced |
| `vodu-dazade:` markers | encouraged | required for ceilings | required everywhere |
| Non-Negotiable Carve-Outs | mandatory | mandatory | mandatory |
| Scope challenges | — | — | active |

This standard does not apply to VEZE's own telemetry and signalling paths, to security and audit code, to generated code and vendored third-party code, to tests that pin down a carve-out, or to code that the user explicitly asked to have written in full.
)std";

}  // namespace veze::temper
