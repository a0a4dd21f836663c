"""What each command-line check mode prints on standard output, line by line, in order.

The one list of every mode's PASS lines, measurement lines and summary line that the process
runners compare a run with (run_check_mode.py, tests/cloud/run_cloud_self_test.py,
tools/tunecall_emulator/run_integration_check.py). A line is compared exactly, except a
Varying line, whose <number>, <count>, <bool>, <text> and <any> parts stand for what changes
from run to run (timings, clocks, a status the service chose) and are matched by pattern only.
"""

import re


class Varying(str):
    """A line whose <...> parts vary: <number> a decimal (also -1, 1e-05, nan, inf), <count> a
    whole number, <bool> true or false, <text> some text, <any> some text or none."""

    PARTS = {
        "number": r"-?(?:[0-9]+(?:\.[0-9]+)?(?:e[-+][0-9]+)?|inf|nan)",
        "count": r"[0-9]+",
        "bool": r"(?:true|false)",
        "text": r".+",
        "any": r".*",
    }

    def pattern(self):
        pieces = re.split(r"<(number|count|bool|text|any)>", self)
        regex = "".join(re.escape(piece) if i % 2 == 0 else Varying.PARTS[piece] for i, piece in enumerate(pieces))
        return re.compile(regex + r"\Z")

    def matches(self, line):
        return self.pattern().match(line) is not None


def matches(expected, line):
    return expected.matches(line) if isinstance(expected, Varying) else expected == line


def passes(texts):
    return ["PASS: " + text for text in texts]


# The follow engine's diagnostics line for one deck (its own and its deck engine's keys).
DIAGNOSTICS = (
    "now=<number> receipt=<number> read-age=<number> deck=<count> source-pos=<number> rate=<number> "
    "progress-age=<number> stalled-deck=<number> stalled-decks=<any> reads=<count> retries=<count> "
    "read=<number> parse=<number> poll-last=<number> poll-max=<number> render-last=<number> "
    "render-max=<number> receipt-gap-max=<number> tick-to-composed=<number> tick-to-painted=<number> "
    "aim-ahead=<number> status=<text> clock=<number> target=<number> "
    "seeking=<bool> seek-age=<number> last-seek=<number> frame-age=<number> decoded=<count> "
    "copy-last=<number> copy-max=<number> player-setup=<number> seeks=<count> seek-max=<number> "
    "time-control=<number> waiting=<text> anchors=<count> frame-item=<number> "
    "nominal-frame-interval=<number> video-end=<number> load-attempts=<count> retry-in=<number>")

SELF_TEST = passes([
    "default scene survives its JSON form",
    "text speed reads through its clamp",
    "workspace record survives its JSON form",
    "scene renders an opaque 1920x1080 programme picture",
    "scene text is drawn over its backdrop",
    "transparent overlay leaves the canvas clear around its text",
    "crossfader ends show only their own deck",
    "dip to black is black at mid-fade",
    "zero channel levels give a black programme",
    "favourite rotation moves on after a completed fade",
    "new workspace is ready with its audience output closed",
    "draft texts are cut to 180 characters",
    "Take with the output closed keeps it closed",
    "workspace file written privately",
    "a new workspace reads the draft back from its file",
    "stray research arguments are refused",
    "the first row of the mode table decides",
]) + ["self-test: 17 checks passed"]

COMPOSITION_PLAYBACK = passes([
    "owned playback movie exists",
    "movie prepared privately as the draft with its poster",
    "Show puts the movie on the hidden programme window",
    "scene video plays on the programme and its pictures move",
    "Take changes the text and keeps the player, its clock and the window",
    "Blackout pauses the movie behind opaque black",
    "Show of the same media plays on with the same player",
    "Return to DJ closes the output and forgets the movie",
]) + ["composition playback: 8 checks passed"]

OWNED_1080 = (
    passes(["explicit synthetic 1080p25 fixture with silent AAC and attached cover exists"]) +
    passes(["owned moving overlay preserves decoder/item and clock"] * 6) +
    [Varying("OWNED1080 TIMINGS: first-frame=<number> hashes=<count> iterations=<count> work-age-max=<number> "
             "clock-error-max=<number> hash-max=<number> " + DIAGNOSTICS)] +
    passes([
        "owned 1080p25 main video yields changing decoded pixels rather than its static attached cover",
        "continuous qualified moving transport uses a host anchor without exact-seek chasing",
        "owned moving decoder remains muted throughout sampled acquisition",
        "six local overlay commits stay offscreen and cannot claim live source/output",
        "paused25fps frame quantization remains valid while exact source-clock seek stays within25ms",
    ]) +
    ["12 owned 1080p25 Follow checks passed. Synthetic transport/file only; no source connection, actual "
     "selected media, audience window or audio output."])

TRANSITION_TITLES = ["Dissolve", "Wipe left", "Wipe right", "Push left", "Push up", "Zoom dissolve",
                     "Dip to black", "Dip to white"]

FOLLOW_OFFLINE = (
    passes([
        # real-time process activity
        "moving video retains exactly one real-time process activity across repeated updates",
        "pause/disconnect activity release is idempotent",
        "teardown releases the remaining activity without retaining a process assertion",
        "video timing precision does not disable system or display idle sleep",
        "authorized actual moving video requests precise background processing",
        "offline fixtures never acquire the actual-source process activity",
        "disconnected or unqualified sources cannot retain real-time activity",
        "paused/unavailable video releases real-time activity",
        # work folder and local media authorization
        "filesystem root cannot bypass private-cache ancestor denial",
        "private cached media cannot be granted as local DJ files",
        "reported source path alone never grants read authorization",
        "exact explicitly selected regular local video resolves",
        "selecting one video does not authorize its neighbor",
        "symlink into an unselected outside folder stays unauthorized",
        "relative source path is rejected",
        # rate qualification, research arguments and research grants
        "qualified pause/unit-forward rates do not grant pitch or reverse",
        "bounded live research requires all exact explicit flags and rejects missing/extra arguments without "
        "opening a source",
        "research validates one canonical owned movie before constructing any live controller",
        "research rejects directory grants before constructing or connecting a live controller",
        "mixed research requires exactly two ordered file arguments and explicit narrow qualification flags",
        "explicit unit-interval research accepts intermediate mapping without widening the endpoint flag",
        "unit-interval mapping remains explicit experimental research and rejects missing, extra or invented "
        "qualification flags",
        "mixed research validates both exact distinct movies before a controller exists",
        "mixed research rejects duplicate exact files before any source/decoder creation",
        "mixed research cannot convert an exact-file grant into folder authority",
        "actual endpoint mixer qualification does not infer intermediate crossfader or channel levels",
        # timing qualification and the single-deck preview
        "unknown timing units cannot start a decoder or arm Follow output",
        "seconds scale without file-position origin cannot seek or decode media",
        # mixer qualification
        "unqualified mixer permits labeled private single-deck pixels but no programme or audience frame",
        "returning to unqualified programme preview clears the unmixed private picture",
        "unmeasured intermediate mixer value holds the last qualified programme and withdraws readiness",
        "an exactly zero-weight unauthorized second deck cannot freeze authorized first-deck pixels or acquire "
        "output authority",
        "an unauthorized deck entering the actual mix still withdraws readiness and never substitutes private "
        "pixels",
        # decoder interruption and stale frames
        "owned moving programme is healthy before a video-track interruption",
        "owned fixture exposes its actual video track for a decoder interruption",
        "retained nonnil video frame fails presentation-time freshness while source and muted player clocks "
        "advance",
        "stale video PTS clears selected private pixels and readiness while only the last published programme "
        "is held",
        # the owned two-deck programme and the offscreen audience output
        "invalid multi-selection leaves authorization grants unchanged",
        "two actual owned video decoders supply frames under explicit synthetic transport",
        "both Follow fixture players remain paused and muted",
        "two rapid same-media seeks reconcile the newest target before exposing decoded frames",
        "offline fixtures cannot claim live Serato connection or arm output",
        "preview and offscreen audience hold identical actual composed pixel buffers",
        "source crossfader endpoints select different actual deck pictures",
        # the guest video layer
        "owned guest movie prepares and starts independently of synthetic Serato transport",
        "Serato mix continues following different deck pictures beneath the independent guest layer",
        "ejecting guest video reveals the latest source mix with unchanged decoder and programme-window "
        "identities",
    ]) +
    # transition effects, favourite rotation, composition timing and overlay Takes
    passes([title + " reaches the real Follow programme without replacing decoders or opening output"
            for title in TRANSITION_TITLES]) +
    passes(["actual synthetic mixer updates rotate selected favourites on a completed fade"]) +
    [Varying("MEASURED: 20 warm two-deck1280\u00d7720 frame compositions with pixel materialization averaged "
             "<number> ms/frame on this computer; owned paused fixtures, not sustained Serato performance")] +
    passes([
        "zero source channel levels produce a black programme rather than a guessed mix",
        "Follow overlay Takes preserve both real player and item identities",
        "Follow overlay Takes preserve paused deck clocks and invisible audience window",
        # advancing transport and the private deck preview tile
        "both actual decoders follow advancing synthetic transport without audio",
        "raw deck preview borrows the exact existing authorized player without extra CG image materialization",
        "private native tile uses its own surface while the programme canvas stays1920x1080",
        "resizing a private tile changes only its surface geometry and preserves transport",
        "private preview sizing honours one-axis16:9 layout proposals without measuring video layers",
        "private preview sizing keeps minimum and unspecified layout proposals finite",
        "overlay changes leave the native raw deck layer and mute state intact",
        "unregistering a raw preview detaches it without pausing or seeking the shared source; supplied "
        "transport continues advancing",
    ]) +
    # research inspection and rapid moving cues
    [Varying("PASS: research inspection requires observed moving progress and a current usable decoded frame "
             "(status=<text>, frame=<bool>)")] +
    passes([
        "rapid moving backward/forward cues qualify pixels only after both decoder clocks reach the latest "
        "projected source target",
        # stalled transport and stalled-deck diagnostics
        "repeated nonzero-rate state is not a producer heartbeat; stalled transport freezes and withdraws "
        "readiness",
        "retained picture after source progress stall cannot count as fresh research decode evidence",
        "failure diagnostics identify actual stalled deck, read/render/seek stages without disclosing selected "
        "media paths",
        "formatted decoder diagnostics preserve actual frame counters after inactive seek timing",
        "healthy selected private deck resumes usable pixels independently of another stalled deck",
        "a participating stalled deck keeps programme held and unarmed while healthy private deck continues",
        "selecting failed deck clears its private candidate instead of reusing retained programme pixels",
        # overlay Take, scope revocation and scope reassignment
        "passive scope revocation clears operator preview but retains only armed audience pixels",
        "passive retention never exposes prior frame or guest layer to a newly registered view",
        "a new private raw-deck view cannot bind a retained decoder from the previous workspace or disconnected "
        "snapshot",
        "new source preparation cannot rearm the retained audience consumer without Show",
        "explicit scope reassignment clears guest layer, decoder references and file grants",
        "new workspace view cannot receive an old programme frame",
        # reverse invalidation, exact-file identity replacement and the end of the run
        "unsupported reverse invalidates an outstanding positive-rate video load",
        "an exact-file grant prepares a native preview before identity replacement",
        "the next snapshot rejects replaced exact-file identity and clears the existing native preview instead "
        "of reusing prior permission",
    ]) +
    ["85 offline Follow assertions passed. Owned file/video fixtures only; no Serato marker, process, shared "
     "memory or audience presentation read/opened."])

FOLLOW_ASYNC = passes([
    "owned deck movies exist",
    "an offline controller can compose off the main thread and still opens no output",
    "the worker's composition reaches the programme view on the main thread",
    "a new mix is not shown before its composition comes back",
    "the composition of the new mix replaces the picture once its proof still holds",
    "after a burst of mixes only the newest one stays on the programme",
    "a composition whose deck changed its movie meanwhile is dropped and the programme keeps its picture",
    "a view registered while no composition holds gets no programme picture",
    "the next composition reaches the view registered meanwhile",
]) + ["follow async composition: 9 checks passed"]

PLAYBACK_MEASUREMENT = passes([
    "a temporary folder for the measurement exists",
    "a measurement of fewer than two samples is refused without any change",
    "a measurement starts with its warm-up status, and a second start meanwhile is refused",
    "three samples a few milliseconds apart are saved as one private report",
    "the report holds each sample's numbers of both decks and no text or path",
    "a measurement cancelled in its warm-up samples and writes nothing",
    "a report without its decks fails the measurement and leaves no file",
]) + ["playback measurement: 7 checks passed"]

TUNECALL_INTEGRATION = passes([
    "fixture read",
    "fixture origin is plain http on this machine",
    "client never touches the keychain",
    "workspace bound the client to the fixture's scope",
    "paired with the one-use code",
    "first snapshot polled",
    "requests and shoutouts listed in the service's order",
    "request to show is new",
    "status change relayed and the list refreshed",
    "service permits the accepted request on screen",
    "private preview drawn",
    "preview stays off the programme",
    "show refused while the programme is closed",
    "programme opened",
    "show allowed with the programme open",
    "service permit received",
    "banner on the programme",
    "recordings take the banner that is on the programme",
    "hide removes only the banner",
    "programme stays open after hide",
    "disconnected",
]) + ["Tunecall integration: 21 checks passed"]

# The cloud companion's checks: the status texts after pairing, polling and unpairing are the
# service's and the companion's own and are shown as they come.
CLOUD_PAIRED = (passes(["work folder usable", "server origin accepted", "starts unpaired"]) +
                [Varying("PASS: paired: <text>")] +
                passes(["pairing code forgotten after pairing", "private scope folder made with mode 0700",
                        "local workspace locked while paired"]) +
                [Varying("PASS: poll answered: <text>")] +
                passes(["lease renewed; prepared content may be shown"]))
CLOUD_UNPAIRED = [Varying("PASS: unpaired: <text>")] + passes(["private scope folder removed"])

CLOUD_SELF_TEST = (CLOUD_PAIRED +
                   passes(["fixture scene prepared as the private draft",
                           "photo verified into the private media cache",
                           "scope workspace and receipt written",
                           "cut-out upload offered for the cloud photo",
                           "acknowledged command not prepared twice"]) +
                   CLOUD_UNPAIRED + ["cloud self-test: 16 checks passed"])

CLOUD_REAL_TEST = CLOUD_PAIRED + CLOUD_UNPAIRED + ["cloud real-service test: 11 checks passed"]

MODES = {
    "--self-test": SELF_TEST,
    "--composition-playback-test": COMPOSITION_PLAYBACK,
    "--follow-owned1080-test": OWNED_1080,
    "--follow-offline-test": FOLLOW_OFFLINE,
    "--follow-async-test": FOLLOW_ASYNC,
    "--playback-measurement-test": PLAYBACK_MEASUREMENT,
    "--tunecall-integration-test": TUNECALL_INTEGRATION,
    "--cloud-self-test": CLOUD_SELF_TEST,
    "--cloud-real-test": CLOUD_REAL_TEST,
}


def before_failure(mode, passed):
    """What a run of `mode` prints before it fails after `passed` PASS lines: every line of its
    list up to its next PASS line (measurement lines printed meanwhile included)."""
    lines = []
    for expected in MODES[mode]:
        if expected.startswith("PASS: "):
            if passed == 0:
                return lines
            passed -= 1
        lines.append(expected)
    raise ValueError("%s has fewer PASS lines than the run passed" % mode)


def differences(expected, actual):
    """What differs between the expected lines and the lines a run printed, each as a short
    text naming the line; empty when they agree."""
    found = []
    for number, (want, got) in enumerate(zip(expected, actual), start=1):
        if not matches(want, got):
            found.append("line %d is %r, expected %r" % (number, got, str(want)))
    if len(actual) < len(expected):
        found.append("%d lines, expected %d; the first missing one is %r"
                     % (len(actual), len(expected), str(expected[len(actual)])))
    elif len(actual) > len(expected):
        found.append("%d lines, expected %d; the first extra one is %r"
                     % (len(actual), len(expected), actual[len(expected)]))
    return found
