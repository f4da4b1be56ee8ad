/*
 * Holds the completion programs for four shells as templates, whose @PROG@, @FUNC@ and @REQUEST@
 * marks are replaced before printing. Each one runs the program with the request word, the words
 * typed so far and the current word, which is passed even when empty. It then takes the last
 * output line as the directive, gives up on bit 1, and turns the other lines into candidates or
 * falls back to file names. The line format and the directive bits are a contract with the code
 * that answers requests, so a change there has to reach all four templates.
 */
#include "cli/completion_scripts.h"

namespace veze::cli {

// For "veze temper --to" cword is 2, so the slice passes one word, "temper", and the current word
// follows separately. Command substitution strips the final newline, which makes the directive the
// last line. A single candidate loses its description because it is inserted as it stands; several
// are shown in a padded column. At 80 columns an entry over 78 characters keeps 74 and gains
// "...)", 78 again. Bit 4 withdraws the file-name fallback registered by `complete -o default`.
// The raw string needs its own delimiter, as the text contains a parenthesis followed by a quote.
const std::string_view kBashScript =
    R"script(# bash completion for @PROG@                               -*- shell-script -*-
# Candidates come from `@PROG@ @REQUEST@ <words typed so far> <current word>`:
# one per line, "value<TAB>description", then ":<directive bits>".

__@FUNC@_complete() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        # Keep "--flag=value" and "a:b" as single words.
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local program=${words[0]/#\~/$HOME}
    local out
    out=$("$program" @REQUEST@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null) || return
    local last=${out##*$'\n'}
    [[ $last == :* ]] || return
    local directive=${last#:}
    local body=
    [[ $out == *$'\n'* ]] && body=${out%$'\n'*}

    (( directive & 1 )) && return
    (( directive & 2 )) && compopt -o nospace 2>/dev/null
    (( directive & 32 )) && compopt -o nosort 2>/dev/null

    local -a choices=()
    local line
    while IFS= read -r line; do
        [[ -n $line ]] && choices+=("$line")
    done <<<"$body"

    if (( directive & 8 )); then
        # The lines are the file extensions to offer.
        local extension
        compopt -o filenames 2>/dev/null
        COMPREPLY=()
        for extension in "${choices[@]}"; do
            mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!*.$extension" -- "$cur")
        done
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
        return
    fi
    if (( directive & 16 )); then
        # Folders only; a line names the folder to look in.
        compopt -o filenames 2>/dev/null
        if (( ${#choices[@]} )); then
            mapfile -t COMPREPLY < <(cd -- "${choices[0]}" 2>/dev/null && compgen -d -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        fi
        return
    fi

    if (( ${#choices[@]} == 0 )); then
        (( directive & 4 )) && compopt +o default 2>/dev/null
        return
    fi
    if (( ${#choices[@]} == 1 )); then
        COMPREPLY=("${choices[0]%%$'\t'*}")
        return
    fi

    # Several candidates: list each with its description in a column.
    local width=0 value entry columns=${COLUMNS:-80}
    for line in "${choices[@]}"; do
        value=${line%%$'\t'*}
        (( ${#value} > width )) && width=${#value}
    done
    COMPREPLY=()
    for line in "${choices[@]}"; do
        value=${line%%$'\t'*}
        entry=$value
        if [[ $line == *$'\t'* ]]; then
            printf -v entry '%-*s  (%s)' "$width" "$value" "${line#*$'\t'}"
            (( ${#entry} > columns - 2 )) && entry="${entry:0:columns-6}...)"
        fi
        COMPREPLY+=("$entry")
    done
}

complete -o default -F __@FUNC@_complete @PROG@
)script";

// The range up to CURRENT already includes the word being completed, and the quoted (@Q) form
// strips the quoting while keeping empty words. _describe splits value and description at a colon,
// so colons inside a value are escaped: "a:b" with description "x" becomes "a\:b:x". For bit 8 the
// lines are joined into one pattern, so "yml" and "json" give "*.(yml|json)". With bit 2, -S ''
// leaves out the space after the inserted value. Returning 1 reports that nothing matched.
const std::string_view kZshScript = R"script(#compdef @PROG@
compdef _@FUNC@ @PROG@

# zsh completion for @PROG@. Candidates come from
# `@PROG@ @REQUEST@ <words typed so far> <current word>`: one per line,
# "value<TAB>description", then ":<directive bits>".

_@FUNC@() {
  local -a lines choices
  local out directive line value description
  out=$(${(Q)words[1]} @REQUEST@ "${(@Q)words[2,CURRENT]}" 2>/dev/null) || return 1
  lines=("${(@f)out}")
  [[ ${lines[-1]} == :* ]] || return 1
  directive=${lines[-1]#:}
  lines=("${(@)lines[1,-2]}")
  (( directive & 1 )) && return 1

  if (( directive & 8 )); then
    # The lines are the file extensions to offer.
    _files -g "*.(${(j:|:)lines})"
    return
  fi
  if (( directive & 16 )); then
    # Folders only; a line names the folder to look in.
    if [[ -n ${lines[1]} ]]; then _files -W "${lines[1]}" -/; else _files -/; fi
    return
  fi

  for line in "${lines[@]}"; do
    [[ -z $line ]] && continue
    value=${line%%$'\t'*}
    description=
    [[ $line == *$'\t'* ]] && description=${line#*$'\t'}
    choices+=("${value//:/\\:}${description:+:$description}")
  done

  if (( ${#choices} )); then
    if (( directive & 2 )); then
      _describe -t values 'values' choices -S ''
    else
      _describe -t values 'values' choices
    fi
    return
  fi
  (( directive & 4 )) && return 1
  _files
}

# Autoloaded from fpath this file is the function body: complete now.
# Sourced, the compdef above has registered the function.
if [ "$funcstack[1]" = "_@FUNC@" ]; then
  _@FUNC@ "$@"
fi
)script";

// The function is the rule's condition, and its status decides who completes: 0 applies the rule,
// whose -f shuts out file names, and 1 leaves the word to fish. Candidates travel in a global
// variable because -a expands it outside the function; it is emptied first so that a failed call
// cannot show old results. Bits are tested by division: for directive 6, floor(6 / 4) % 2 is 1, so
// bit 4 is set. The -e line erases earlier rules for the program, so loading the script again does
// not double them.
const std::string_view kFishScript = R"script(# fish completion for @PROG@. Candidates come from
# `@PROG@ @REQUEST@ <words typed so far> <current word>`: one per line,
# "value<TAB>description", then ":<directive bits>".

function __@FUNC@_prepare_completions
    set -g __@FUNC@_results
    set -l tokens (commandline -opc)
    set -l current (commandline -ct | string unescape)
    set -l out (command $tokens[1] @REQUEST@ $tokens[2..-1] "$current" 2>/dev/null)
    if test (count $out) -eq 0
        return 1
    end
    set -l directive (string replace -r '^:' '' -- $out[-1])
    or return 1
    set -e out[-1]
    # Bit 1: an error, so no candidates at all.
    if test (math "floor($directive / 1) % 2") -eq 1
        return 0
    end
    # Bits 8 and 16 ask for file or folder names: fish's own completion.
    if test (math "floor($directive / 8) % 4") -ne 0
        return 1
    end
    set -g __@FUNC@_results (string match -v -- '' $out)
    if test (count $__@FUNC@_results) -gt 0
        return 0
    end
    # No candidates: file names, unless bit 4 rules them out.
    test (math "floor($directive / 4) % 2") -eq 1
end

complete -c @PROG@ -e
complete -c @PROG@ -f -n '__@FUNC@_prepare_completions' -a '$__@FUNC@_results'
)script";

// The @( ) wrappers keep a single result an array, so that Count and the index -1 work on lines
// rather than characters. The match on the last line both checks its form and leaves the number in
// $Matches[1]; the mask 24 is bits 8 and 16 together. A missing description is replaced by the
// value, since CompletionResult rejects an empty tooltip. Values with special characters are put
// in single quotes with inner ones doubled, so it's is inserted as 'it''s', while the list still
// shows the plain value.
const std::string_view kPowerShellScript = R"script(# powershell completion for @PROG@. Candidates come from
# `@PROG@ @REQUEST@ <words typed so far> <current word>`: one per line,
# "value<TAB>description", then ":<directive bits>".

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words up to the cursor, unquoted; the word being completed last.
    $elements = @($CommandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $CursorPosition })
    $words = @($elements | ForEach-Object {
        if ($_ -is [System.Management.Automation.Language.StringConstantExpressionAst]) { $_.Value } else { $_.Extent.Text }
    })
    $program = $words[0]
    $arguments = @($words | Select-Object -Skip 1)
    if ($WordToComplete -eq '') {
        # Older PowerShell drops empty arguments to native programs; a quoted
        # pair reaches the program as one empty word.
        if ($PSVersionTable.PSVersion -ge [version]'7.3' -and $PSNativeCommandArgumentPassing -ne 'Legacy') {
            $arguments += ''
        } else {
            $arguments += '""'
        }
    }

    $out = @(& $program @REQUEST@ @arguments 2>$null)
    if ($out.Count -eq 0 -or $out[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    if ($directive -band 1) { return }
    # Bits 8 and 16 ask for file or folder names: PowerShell's own completion.
    if ($directive -band 24) { return }
    $lines = @($out | Select-Object -First ($out.Count - 1) | Where-Object { $_ -ne '' })
    if ($lines.Count -eq 0) {
        # An empty candidate keeps PowerShell from offering file names.
        if ($directive -band 4) { '' }
        return
    }
    foreach ($line in $lines) {
        $value, $description = $line -split "`t", 2
        if (-not $value.StartsWith($WordToComplete, [System.StringComparison]::OrdinalIgnoreCase)) { continue }
        if (-not $description) { $description = $value }
        $text = $value
        if ($value -match '[\s''"`$;(){}|&<>@#,]') { $text = "'" + ($value -replace "'", "''") + "'" }
        [System.Management.Automation.CompletionResult]::new($text, $value, 'ParameterValue', $description)
    }
}
)script";

}  // namespace veze::cli
