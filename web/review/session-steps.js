// SPDX-License-Identifier: MIT
// A replayed run, one hand-over at a time: step 0 is the run before any
// input, up to its first wait; step K is the run after its K-th hand-over,
// up to the wait that follows it or to its end. The last step, the number
// of hand-overs, is as far as the run went.

// Returns { count, step(K) } for a run as replay() gives it, where step(K),
// for K from 0 to count, is { events, handOver, ended }: the run's log up to
// that point, the hand-over that led there (null at step 0) and whether the
// run has ended by then.
export function sessionSteps(run) {
    const waits = [];
    run.log.forEach((event, index) => {
        if (event[0] === "wait")
            waits.push(index);
    });
    const count = run.handOvers.length;
    return {
        count,
        step(index) {
            const k = Math.max(0, Math.min(count, Math.trunc(Number(index)) || 0));
            const end = k < waits.length ? waits[k] : run.log.length;
            const events = run.log.slice(0, end);
            return {
                index: k,
                events,
                handOver: k > 0 ? run.handOvers[k - 1] : null,
                ended: events.length > 0 && events[events.length - 1][0] === "end",
            };
        },
    };
}
