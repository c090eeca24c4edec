#version 330 core
// A shooting star passing through drifting galaxies over a star field.
uniform vec2 iResolution;
uniform float iTime;
out vec4 fragColor;

float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float noise(vec2 p)
{
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash21(i), hash21(i + vec2(1, 0)), u.x),
               mix(hash21(i + vec2(0, 1)), hash21(i + vec2(1, 1)), u.x), u.y);
}

float fbm(vec2 p)
{
    float s = 0.0, a = 0.5;
    for (int i = 0; i < 5; ++i) { s += a * noise(p); p *= 2.03; a *= 0.5; }
    return s;
}

vec3 galaxy(vec2 uv, vec2 centre, float r, float turn, vec3 tint)
{
    vec2 d = uv - centre;
    float dist = length(d);
    float ang = atan(d.y, d.x);
    float arms = 0.5 + 0.5 * sin(2.0 * ang - dist * 18.0 / r + turn);
    float core = exp(-dist * dist / (0.02 * r * r));
    float disc = exp(-dist / (0.35 * r)) * arms;
    return tint * (disc * 0.8 + core * 1.4);
}

void main()
{
    vec2 uv = (gl_FragCoord.xy - 0.5 * iResolution) / iResolution.y;
    float t = iTime;
    vec2 drift = vec2(t * 0.03, 0.0);

    vec3 col = vec3(0.01, 0.01, 0.03);
    col += vec3(0.15, 0.08, 0.25) * fbm(uv * 2.5 + drift) * (0.6 + 0.4 * sin(t * 0.4));

    // Stars on a grid, each twinkling at its own rate.
    vec2 g = (uv + drift * 0.5) * 60.0;
    vec2 gi = floor(g);
    float h = hash21(gi);
    if (h > 0.93) {
        vec2 p = fract(g) - 0.5 - 0.3 * vec2(hash21(gi + 3.1) - 0.5, hash21(gi + 7.7) - 0.5);
        float tw = 0.6 + 0.4 * sin(t * (2.0 + 5.0 * h) + h * 40.0);
        col += vec3(0.9, 0.95, 1.0) * smoothstep(0.12, 0.0, length(p)) * tw;
    }

    float asp = iResolution.x / iResolution.y;
    col += galaxy(uv, vec2(mod(0.3 * asp - t * 0.05 + asp, 2.0 * asp) - asp, 0.12), 0.35, t * 0.6, vec3(0.55, 0.45, 1.0));
    col += galaxy(uv, vec2(mod(-0.5 * asp - t * 0.04 + asp, 2.0 * asp) - asp, -0.18), 0.25, -t * 0.8, vec3(1.0, 0.6, 0.4));

    // The shooting star crosses every few seconds, a bright head and a tail.
    float period = 4.0;
    float ph = fract(t / period);
    vec2 start = vec2(-asp * 0.6, 0.55);
    vec2 dir = normalize(vec2(1.0, -0.45));
    vec2 head = start + dir * ph * (asp * 1.9);
    vec2 rel = uv - head;
    float along = dot(rel, -dir);
    float across = abs(dot(rel, vec2(-dir.y, dir.x)));
    float tail = smoothstep(0.6, 0.0, along) * step(0.0, along) * smoothstep(0.012, 0.0, across);
    float glow = exp(-dot(rel, rel) * 900.0);
    col += vec3(1.0, 0.95, 0.8) * (tail * 0.9 + glow * 2.0);

    // Slow global swell so every pixel changes brightness.
    col *= 0.75 + 0.25 * sin(t * 0.7 + uv.x * 1.5);
    fragColor = vec4(col, 1.0);
}
